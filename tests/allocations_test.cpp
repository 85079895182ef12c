// Reading a value through an accessor costs no heap allocation once the document is loaded and
// its lists have been walked once, for short texts (those a string holds in its own buffer):
// neither the namespace and element names passed nor the conversion of the value allocate.
// Nor does writing one into an existing element once the node pools are warm: the value's
// text, the names and the new node come from no heap allocation of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "wagemill/wagemill.h"

// ThreadSanitizer defines operator new itself, so the count cannot be taken there.
#if defined(__SANITIZE_THREAD__)
#define WAGEMILL_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WAGEMILL_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef WAGEMILL_COUNTS_ALLOCATIONS
#define WAGEMILL_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

#if WAGEMILL_COUNTS_ALLOCATIONS

// Counting every allocation of the test program; the library's own come through these too.
// Every plain form is replaced, so that each allocation is freed by its own kind (sanitizers
// check that).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size) {
  if (void* p = operator new(size, std::nothrow)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

namespace {

using nexloS::CString;

// Allocations made by fn, run after a first call that may fill caches.
template <typename Fn>
long AllocationsOf(Fn&& fn) {
  fn();
  const long before = g_allocations.load();
  for (int i = 0; i < 10; ++i) fn();
  return g_allocations.load() - before;
}

TEST(Allocations, ReadingShortValuesAllocatesNothing) {
  if (!WAGEMILL_COUNTS_ALLOCATIONS) GTEST_SKIP() << "ThreadSanitizer owns operator new";
  PFORMINFO::CPayrollFormInfoDoc pfi_doc;
  PFORMINFO::CPayrollFormInfoType form(pfi_doc.LoadXML(
      "<PayrollFormInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
      "<EmployeeInfo><EmployeeListNumber>17</EmployeeListNumber>"
      "<NumberOfExemptions>2</NumberOfExemptions><SeasonalIndicator>true</SeasonalIndicator>"
      "<FederalTotals><PeriodBeginDate>2004-01-01</PeriodBeginDate>"
      "<GrossPay>1234.50</GrossPay><SocialSecurityWagesCompany>99.00"
      "</SocialSecurityWagesCompany></FederalTotals><SSN>123456789</SSN></EmployeeInfo>"
      "</PayrollFormInfo>"));
  W2BATCH::CW2BatchDoc w2_doc;
  W2BATCH::CW2BatchType batch(
      w2_doc.LoadXML("<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'>"
                     "<W3Form><TaxPeriodEnd>2004-12-31</TaxPeriodEnd></W3Form>"
                     "<W2Member><SSN>111111111</SSN><RecNum>1</RecNum></W2Member>"
                     "<W2Member><SSN>222222222</SSN><RecNum>2</RecNum></W2Member></W2Batch>"));
  PFORMINFO::CEmployeeInfoType employee = form.GetEmployeeInfo();
  PFORMINFO::CFederalTotalsType totals = employee.GetFederalTotals();
  W2BATCH::CW3FormType w3 = batch.GetW3Form();
  long sink = 0;
  struct Case {
    const char* what;
    std::function<void()> read;
  };
  const Case kCases[] = {
      {"a string under a long name",
       [&] { sink += CString(employee.GetEmployeeListNumber()).size(); }},
      {"a long under a long name",
       [&] { sink += static_cast<long long>(employee.GetNumberOfExemptions()); }},
      {"a boolean under a stem", [&] { sink += static_cast<bool>(employee.GetIsSeasonal()); }},
      {"an amount", [&] { sink += static_cast<long>(static_cast<double>(totals.GetGrossPay())); }},
      {"an amount under a long name",
       [&] {
         sink += static_cast<long>(static_cast<double>(totals.GetSocialSecurityWagesCompany()));
       }},
      {"a count", [&] { sink += employee.GetFederalTotalsCount(); }},
      {"a date", [&] { sink += w3.GetTaxPeriodEnd().GetYear(); }},
      {"members in a loop",
       [&] {
         for (int i = 0; i < batch.GetW2MemberCount(); ++i) {
           W2BATCH::CW2MemberType m = batch.GetW2MemberAt(i);
           sink += static_cast<long>(static_cast<unsigned long>(m.GetRecNum()));
           sink += CString(m.GetSSN()).size();
         }
       }},
      {"an attribute", [&] { sink += CString(batch.GetVersion()).size(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AllocationsOf(c.read), 0);
  }
  EXPECT_GT(sink, 0);
}

TEST(Allocations, WritingShortValuesAllocatesNothing) {
  if (!WAGEMILL_COUNTS_ALLOCATIONS) GTEST_SKIP() << "ThreadSanitizer owns operator new";
  PFORMINFO::CPayrollFormInfoDoc pfi_doc;
  PFORMINFO::CPayrollFormInfoType form(
      pfi_doc.LoadXML("<PayrollFormInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
                      "<EmployeeInfo><EmployeeListNumber>17</EmployeeListNumber>"
                      "<FederalTotals><GrossPay>1.00</GrossPay></FederalTotals></EmployeeInfo>"
                      "</PayrollFormInfo>"));
  W2BATCH::CW2BatchDoc w2_doc;
  W2BATCH::CW2BatchType batch(
      w2_doc.LoadXML("<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'>"
                     "<W3Form><TaxPeriodEnd>2004-12-31</TaxPeriodEnd></W3Form>"
                     "<W2Member><SSN>111111111</SSN><RecNum>1</RecNum></W2Member></W2Batch>"));
  PFORMINFO::CEmployeeInfoType employee = form.GetEmployeeInfo();
  PFORMINFO::CFederalTotalsType totals = employee.GetFederalTotals();
  W2BATCH::CW3FormType w3 = batch.GetW3Form();
  W2BATCH::CW2MemberType member = batch.GetW2Member();
  const nexloS::CSchemaDate date(CString("2026-12-31"));
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  const Case kCases[] = {
      {"an integer replaced",
       [&] { member.ReplaceRecNumAt(nexloS::CSchemaUnsignedInt(4294967295u), 0); }},
      {"an integer added and removed",
       [&] {
         member.AddRecNum(nexloS::CSchemaUnsignedInt(7u));
         member.RemoveRecNumAt(1);
       }},
      {"a restricted string", [&] { member.ReplaceSSNAt(W2BATCH::CSSNType("123456789"), 0); }},
      {"an amount", [&] { totals.ReplaceGrossPayAt(PFORMINFO::CAmountType(-12345.67), 0); }},
      {"a long under a long name",
       [&] {
         employee.AddNumberOfExemptions(nexloS::CSchemaLong(-9000000000000LL));
         employee.RemoveNumberOfExemptions();
       }},
      {"a date", [&] { w3.ReplaceTaxPeriodEndAt(date, 0); }},
      {"an attribute replaced", [&] { batch.ReplaceVersionAt(nexloS::CSchemaString("3.0"), 0); }},
      {"an attribute removed and added",
       [&] {
         batch.RemoveVersion();
         batch.AddVersion(nexloS::CSchemaString("2.0"));
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AllocationsOf(c.write), 0);
  }
  EXPECT_EQ(static_cast<unsigned long>(member.GetRecNum()), 4294967295u);
  EXPECT_EQ(CString(w3.GetTaxPeriodEnd()), "2026-12-31");
  EXPECT_EQ(CString(batch.GetVersion()), "2.0");
  EXPECT_EQ(static_cast<double>(totals.GetGrossPay()), -12345.67);
}

}  // namespace
