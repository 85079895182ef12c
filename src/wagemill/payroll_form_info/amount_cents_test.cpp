// Amounts in whole cents, through the typed accessors and a document.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "wagemill/payroll_form_info/payroll_form_info.h"

namespace PFORMINFO {
namespace {

using nexloS::CString;

static_assert(std::is_same_v<decltype(CAmountType::FromCents(0)), CAmountType>);
static_assert(
    std::is_same_v<decltype(std::declval<const CAmountType&>().GetCents()), std::int64_t>);

TEST(PayrollFormInfoAmounts, CentsGoInAndOutExactly) {
  const std::int64_t kCents[] = {0,
                                 1,
                                 -5,
                                 267,
                                 999,
                                 100000000,
                                 std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
  for (const std::int64_t cents : kCents) {
    SCOPED_TRACE(cents);
    const CAmountType amount = CAmountType::FromCents(cents);
    EXPECT_EQ(amount.GetCents(), cents);
    // Read back from its own text, with the facet's two digits.
    EXPECT_EQ(CAmountType(CString(amount)).GetCents(), cents);
  }
  EXPECT_EQ(CString(CAmountType::FromCents(-5)), "-0.05");
  EXPECT_EQ(CString(CAmountType::FromCents(0)), "0.00");
  EXPECT_EQ(CAmountType(CString("2.670")).GetCents(), 267);
  EXPECT_EQ(CAmountType(2.675).GetCents(), 267);  // a double counts as the '2.67' it writes
  EXPECT_THROW(CAmountType(CString("2.675")).GetCents(), std::invalid_argument);
  EXPECT_THROW(CAmountType(CString("92233720368547758.08")).GetCents(), std::out_of_range);
  // The base's call stays in view, for other units.
  EXPECT_EQ(CAmountType(CString("2.675")).GetMinorUnits(3), 2675);
}

// An amount read from one element and written to another keeps its text, digits a double
// does not hold included.
TEST(PayrollFormInfoAmounts, AnAmountCopiedBetweenElementsKeepsItsDigits) {
  CPayrollFormInfoDoc doc;
  CTaxItemTotalsType read(
      doc.LoadXML("<TaxItemTotals xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
                  "<TotalWagesAndTips>92233720368547758.07</TotalWagesAndTips>"
                  "<TaxableWagesAndTips>\n  12.50\n</TaxableWagesAndTips>"
                  "<TaxAmount>-0.00</TaxAmount></TaxItemTotals>"));
  EXPECT_EQ(read.GetTotalWagesAndTips().GetCents(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(read.GetTaxableWagesAndTips().GetCents(), 1250);
  EXPECT_EQ(read.GetTaxAmount().GetCents(), 0);

  CTaxItemTotalsType written;
  written.AddTotalWagesAndTips(read.GetTotalWagesAndTips());
  written.AddTaxableWagesAndTips(read.GetTaxableWagesAndTips());
  written.AddTaxAmount(read.GetTaxAmount());
  written.AddTotalTips(CAmountType::FromCents(-5));
  const std::string xml = written.ToXMLString();
  for (const char* text : {">92233720368547758.07<", ">12.50<", ">-0.00<", ">-0.05<"}) {
    EXPECT_NE(xml.find(text), std::string::npos) << text << " in " << xml;
  }
}

}  // namespace
}  // namespace PFORMINFO
