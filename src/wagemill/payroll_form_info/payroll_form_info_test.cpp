#include "wagemill/payroll_form_info/payroll_form_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "schema_facts.h"
#include "test_support.h"
#include "wagemill/runtime/doc.h"
#include "wagemill/runtime/xml_exception.h"
#include "wagemill/schema_types/schema_types.h"

namespace PFORMINFO {
namespace {

namespace fs = std::filesystem;
using nexloS::CSchemaBoolean;
using nexloS::CSchemaDecimal;
using nexloS::CSchemaLong;
using nexloS::CSchemaString;
using nexloS::CString;
using wagemill_testing::ExpectXmlError;
using wagemill_testing::ReadFile;

const char kSchemaLocation[] = "PayrollFormInfo.xsd";

// ------------------------------------------------------------------------------------------
// Value classes and accessor names, checked where the compiler sees them

template <typename T>
using StateOf = decltype(std::declval<T&>().GetState());
static_assert(std::is_same_v<StateOf<CComplianceItemSettingType>, CSchemaString>);
static_assert(std::is_same_v<StateOf<CTaxItemInfoType>, CState50Type>);
static_assert(std::is_same_v<StateOf<CEmployeeInfoType>, CState50Type>);
static_assert(std::is_same_v<StateOf<CPaidPreparerInfoType>, CState50Type>);
static_assert(
    std::is_same_v<decltype(std::declval<CTaxItemTotalsType&>().GetTaxRate()), CSchemaDecimal>);
static_assert(
    std::is_same_v<decltype(std::declval<CTaxItemTotalsType&>().GetTaxAmount()), CAmountType>);
static_assert(std::is_same_v<decltype(std::declval<CEmployeeInfoType&>().GetSSN()), CSchemaString>);
static_assert(
    std::is_same_v<decltype(std::declval<CCompanyInfoType&>().GetOSPW2Count()), CSchemaLong>);
static_assert(
    std::is_same_v<decltype(std::declval<CCompanyInfoType&>().GetOSPW2CountCount()), int>);
static_assert(std::is_same_v<decltype(std::declval<CEmpSummaryType&>().HasHasPensionPlan()), bool>);

// Whether Op<T> names a member of T.
template <typename T, template <typename> class Op, typename = void>
struct Detect : std::false_type {};
template <typename T, template <typename> class Op>
struct Detect<T, Op, std::void_t<Op<T>>> : std::true_type {};

template <typename T>
using GetIsSeasonalOp = decltype(std::declval<T&>().GetIsSeasonal());
template <typename T>
using GetSeasonalIndicatorOp = decltype(std::declval<T&>().GetSeasonalIndicator());
template <typename T>
using HasSeasonalIndicatorOp = decltype(std::declval<T&>().HasSeasonalIndicator());
template <typename T>
using AddSeasonalIndicatorOp =
    decltype(std::declval<T&>().AddSeasonalIndicator(std::declval<CSchemaBoolean>()));
template <typename T>
using SeasonalIndicatorCountOp = decltype(std::declval<T&>().GetSeasonalIndicatorCount());
template <typename T>
using SeasonalIndicatorMinCountOp = decltype(T::GetSeasonalIndicatorMinCount());

// The idiom does see a member that exists, so its negative answers below mean something.
static_assert(Detect<CEmployeeInfoType, GetIsSeasonalOp>::value);
static_assert(!Detect<CEmployeeInfoType, GetSeasonalIndicatorOp>::value);
static_assert(!Detect<CEmployeeInfoType, HasSeasonalIndicatorOp>::value);
static_assert(!Detect<CEmployeeInfoType, AddSeasonalIndicatorOp>::value);
static_assert(!Detect<CEmployeeInfoType, SeasonalIndicatorCountOp>::value);
static_assert(!Detect<CEmployeeInfoType, SeasonalIndicatorMinCountOp>::value);

// ------------------------------------------------------------------------------------------
// Helpers

// Exposes the shared document, so that every test can check it was freed with its handles.
class SharedDocument : public nexloS::CDoc {
 public:
  static bool Held() { return m_spDocument || m_spFragment; }

 protected:
  void DeclareNamespaces(nexloS::CNode&) override {}
};

template <typename V>
CString Text(V value) {
  return value;
}
bool Flag(CSchemaBoolean value) { return static_cast<bool>(value); }
long long Long(CSchemaLong value) { return static_cast<long long>(value); }

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A number of its own for every record path, the same each time the path is asked for, so
// that filling and checking agree whatever order they visit records in.
int RecordNumber(const std::string& path) {
  static std::map<std::string, int> numbers;
  return numbers.emplace(path, static_cast<int>(numbers.size()) + 1).first->second;
}

// The values of one record. Strings name the record and the element, numbers differ from
// element to element and from record to record, so a swapped accessor or index shows.
struct Seed {
  explicit Seed(std::string record_path) : path(std::move(record_path)), n(RecordNumber(path)) {}

  Seed Child(const std::string& element, int i) const {
    return Seed(path + "/" + element + "[" + std::to_string(i) + "]");
  }
  CString Str(const char* element) const { return path + "." + element; }
  long long Num(int k) const { return n * 100LL + k; }
  // Quarters only: their text with two fraction digits is exact.
  double Amt(int k) const { return n * 100.0 + k + 0.25 * (k % 4); }
  CString AmtText(int k) const {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", Amt(k));
    return text;
  }
  // Sixty-fourths have six fraction digits, all of them exact.
  double Rate() const { return n / 64.0; }
  CString RateText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", Rate());
    return text;
  }
  bool Flag(int k) const { return (n + k) % 2 == 1; }
  // An EIN of 9 or 10 digits, as EINType allows.
  CString Ein(int digits) const {
    return std::to_string((digits == 9 ? 100000000LL : 1000000000LL) + n);
  }

  std::string path;
  int n;
};

constexpr int kRecords = 2;

// Appends count children, each filled with the values of its place.
template <typename Parent, typename Child>
void AddRecords(Parent& parent, void (Parent::*add)(Child&), void (*fill)(Child&, const Seed&),
                const Seed& s, const char* element, int count = kRecords) {
  for (int i = 0; i < count; ++i) {
    Child child;
    fill(child, s.Child(element, i));
    (parent.*add)(child);
  }
}

// Expects count children, each holding the values of its place.
template <typename Parent, typename Child>
void CheckRecords(Parent& parent, int (Parent::*get_count)(), Child (Parent::*get_at)(int),
                  void (*check)(Child, const Seed&), const Seed& s, const char* element,
                  int count = kRecords) {
  const int found = (parent.*get_count)();
  EXPECT_EQ(found, count) << s.path << "/" << element;
  for (int i = 0; i < std::min(found, count); ++i) check((parent.*get_at)(i), s.Child(element, i));
}

// ------------------------------------------------------------------------------------------
// One fill and one check per type; fills add every child in the order of the schema's sequence.

void FillBankInfo(CBankInfoType& b, const Seed& s) {
  b.AddAccountNumber(s.Str("AccountNumber"));
  b.AddRoutingNumber(s.Str("RoutingNumber"));
  b.AddAccountType(s.Str("AccountType"));
}
void CheckBankInfo(CBankInfoType b, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Text(b.GetAccountNumber()), s.Str("AccountNumber"));
  EXPECT_EQ(Text(b.GetRoutingNumber()), s.Str("RoutingNumber"));
  EXPECT_EQ(Text(b.GetAccountType()), s.Str("AccountType"));
}

void FillPaidPreparerInfo(CPaidPreparerInfoType& p, const Seed& s) {
  p.AddSignature(s.Str("Signature"));
  p.AddTitle(s.Str("Title"));
  p.AddDate(s.Str("Date"));
  p.AddPrintedName(s.Str("PrintedName"));
  p.AddFEIN(s.Ein(10));
  p.AddAddress1(s.Str("Address1"));
  p.AddAddress2(s.Str("Address2"));
  p.AddZip(s.Str("Zip"));
  p.AddFirmName(s.Str("FirmName"));
  AddRecords(p, &CPaidPreparerInfoType::AddBankInfo, FillBankInfo, s, "BankInfo");
  p.AddPaidPrepUse(s.Flag(0));
  p.AddPaidPrepPIN(s.Str("PaidPrepPIN"));
  p.AddThirdName(s.Str("ThirdName"));
  p.AddThirdPhone(s.Str("ThirdPhone"));
  p.AddThirdPIN(s.Str("ThirdPIN"));
  p.AddCity(s.Str("City"));
  p.AddEmailAddress(s.Str("EmailAddress"));
  p.AddFaxNumber(s.Str("FaxNumber"));
  p.AddPhoneNumber(s.Str("PhoneNumber"));
  p.AddState(s.Str("State"));
}
void CheckPaidPreparerInfo(CPaidPreparerInfoType p, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Text(p.GetSignature()), s.Str("Signature"));
  EXPECT_EQ(Text(p.GetTitle()), s.Str("Title"));
  EXPECT_EQ(Text(p.GetDate()), s.Str("Date"));
  EXPECT_EQ(Text(p.GetPrintedName()), s.Str("PrintedName"));
  EXPECT_EQ(Text(p.GetFEIN()), s.Ein(10));
  EXPECT_EQ(Text(p.GetAddress1()), s.Str("Address1"));
  EXPECT_EQ(Text(p.GetAddress2()), s.Str("Address2"));
  EXPECT_EQ(Text(p.GetZip()), s.Str("Zip"));
  EXPECT_EQ(Text(p.GetFirmName()), s.Str("FirmName"));
  CheckRecords(p, &CPaidPreparerInfoType::GetBankInfoCount, &CPaidPreparerInfoType::GetBankInfoAt,
               CheckBankInfo, s, "BankInfo");
  EXPECT_EQ(Flag(p.GetPaidPrepUse()), s.Flag(0));
  EXPECT_EQ(Text(p.GetPaidPrepPIN()), s.Str("PaidPrepPIN"));
  EXPECT_EQ(Text(p.GetThirdName()), s.Str("ThirdName"));
  EXPECT_EQ(Text(p.GetThirdPhone()), s.Str("ThirdPhone"));
  EXPECT_EQ(Text(p.GetThirdPIN()), s.Str("ThirdPIN"));
  EXPECT_EQ(Text(p.GetCity()), s.Str("City"));
  EXPECT_EQ(Text(p.GetEmailAddress()), s.Str("EmailAddress"));
  EXPECT_EQ(Text(p.GetFaxNumber()), s.Str("FaxNumber"));
  EXPECT_EQ(Text(p.GetPhoneNumber()), s.Str("PhoneNumber"));
  EXPECT_EQ(Text(p.GetState()), s.Str("State"));
}

void FillW2Totals(CW2TotalsType& w, const Seed& s) {
  w.AddCode(s.Num(0));
  w.AddAmount(s.Amt(0));
  w.AddPeriodBeginDate(s.Str("PeriodBeginDate"));
  w.AddPeriodEndDate(s.Str("PeriodEndDate"));
}
void CheckW2Totals(CW2TotalsType w, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Long(w.GetCode()), s.Num(0));
  EXPECT_EQ(Text(w.GetAmount()), s.AmtText(0));
  EXPECT_EQ(Text(w.GetPeriodBeginDate()), s.Str("PeriodBeginDate"));
  EXPECT_EQ(Text(w.GetPeriodEndDate()), s.Str("PeriodEndDate"));
}

void FillTaxItemTotals(CTaxItemTotalsType& t, const Seed& s) {
  t.AddTotalWagesAndTips(s.Amt(0));
  t.AddTaxableWagesAndTips(s.Amt(1));
  t.AddTotalTips(s.Amt(2));
  t.AddTaxAmount(s.Amt(3));
  t.AddTaxRate(s.Rate());
  t.AddHoursApplicable(s.Amt(4));
  t.AddOvertimeHours(s.Amt(5));
  t.AddRegularHours(s.Amt(6));
  t.AddSickHours(s.Amt(7));
  t.AddVacationHours(s.Amt(8));
  t.AddDaysApplicable(s.Amt(9));
  t.AddWeeksApplicable(s.Amt(10));
  t.AddPrintOnW2As(s.Str("PrintOnW2As"));
  t.AddEarliestPayPeriodBeginDate(s.Str("EarliestPayPeriodBeginDate"));
  t.AddLatestPayPeriodEndDate(s.Str("LatestPayPeriodEndDate"));
  t.AddPeriodBeginDate(s.Str("PeriodBeginDate"));
  t.AddPeriodEndDate(s.Str("PeriodEndDate"));
  t.AddTaxTableID(s.Num(0));
  t.AddW2Code(s.Num(1));
}
void CheckTaxItemTotals(CTaxItemTotalsType t, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Text(t.GetTotalWagesAndTips()), s.AmtText(0));
  EXPECT_EQ(Text(t.GetTaxableWagesAndTips()), s.AmtText(1));
  EXPECT_EQ(Text(t.GetTotalTips()), s.AmtText(2));
  EXPECT_EQ(Text(t.GetTaxAmount()), s.AmtText(3));
  EXPECT_EQ(Text(t.GetTaxRate()), s.RateText());
  EXPECT_EQ(Text(t.GetHoursApplicable()), s.AmtText(4));
  EXPECT_EQ(Text(t.GetOvertimeHours()), s.AmtText(5));
  EXPECT_EQ(Text(t.GetRegularHours()), s.AmtText(6));
  EXPECT_EQ(Text(t.GetSickHours()), s.AmtText(7));
  EXPECT_EQ(Text(t.GetVacationHours()), s.AmtText(8));
  EXPECT_EQ(Text(t.GetDaysApplicable()), s.AmtText(9));
  EXPECT_EQ(Text(t.GetWeeksApplicable()), s.AmtText(10));
  EXPECT_EQ(Text(t.GetPrintOnW2As()), s.Str("PrintOnW2As"));
  EXPECT_EQ(Text(t.GetEarliestPayPeriodBeginDate()), s.Str("EarliestPayPeriodBeginDate"));
  EXPECT_EQ(Text(t.GetLatestPayPeriodEndDate()), s.Str("LatestPayPeriodEndDate"));
  EXPECT_EQ(Text(t.GetPeriodBeginDate()), s.Str("PeriodBeginDate"));
  EXPECT_EQ(Text(t.GetPeriodEndDate()), s.Str("PeriodEndDate"));
  EXPECT_EQ(Long(t.GetTaxTableID()), s.Num(0));
  EXPECT_EQ(Long(t.GetW2Code()), s.Num(1));
}

void FillFederalTotals(CFederalTotalsType& f, const Seed& s) {
  f.AddPeriodBeginDate(s.Str("PeriodBeginDate"));
  f.AddPeriodEndDate(s.Str("PeriodEndDate"));
  f.AddEarliestPayPeriodBeginDate(s.Str("EarliestPayPeriodBeginDate"));
  f.AddLatestPayPeriodEndDate(s.Str("LatestPayPeriodEndDate"));
  f.AddGrossPay(s.Amt(0));
  f.AddNetPay(s.Amt(1));
  f.AddSocialSecurityWages(s.Amt(2));
  f.AddSocialSecurityLiability(s.Amt(3));
  f.AddMedicareWages(s.Amt(4));
  f.AddMedicareLiability(s.Amt(5));
  f.AddFederalWages(s.Amt(6));
  f.AddFederalWithholding(s.Amt(7));
  f.AddTaxableFUTAWages(s.Amt(8));
  f.AddTotalFUTAWages(s.Amt(9));
  f.AddFUTALiability(s.Amt(10));
  f.AddEIC(s.Amt(11));
  f.AddSocialSecurityTips(s.Amt(12));
  f.AddCOBRAAmount(s.Amt(13));
  f.AddCOBRAEmployees(s.Num(0));
  f.AddSocialSecurityWagesCompany(s.Amt(14));
}
void CheckFederalTotals(CFederalTotalsType f, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Text(f.GetPeriodBeginDate()), s.Str("PeriodBeginDate"));
  EXPECT_EQ(Text(f.GetPeriodEndDate()), s.Str("PeriodEndDate"));
  EXPECT_EQ(Text(f.GetEarliestPayPeriodBeginDate()), s.Str("EarliestPayPeriodBeginDate"));
  EXPECT_EQ(Text(f.GetLatestPayPeriodEndDate()), s.Str("LatestPayPeriodEndDate"));
  EXPECT_EQ(Text(f.GetGrossPay()), s.AmtText(0));
  EXPECT_EQ(Text(f.GetNetPay()), s.AmtText(1));
  EXPECT_EQ(Text(f.GetSocialSecurityWages()), s.AmtText(2));
  EXPECT_EQ(Text(f.GetSocialSecurityLiability()), s.AmtText(3));
  EXPECT_EQ(Text(f.GetMedicareWages()), s.AmtText(4));
  EXPECT_EQ(Text(f.GetMedicareLiability()), s.AmtText(5));
  EXPECT_EQ(Text(f.GetFederalWages()), s.AmtText(6));
  EXPECT_EQ(Text(f.GetFederalWithholding()), s.AmtText(7));
  EXPECT_EQ(Text(f.GetTaxableFUTAWages()), s.AmtText(8));
  EXPECT_EQ(Text(f.GetTotalFUTAWages()), s.AmtText(9));
  EXPECT_EQ(Text(f.GetFUTALiability()), s.AmtText(10));
  EXPECT_EQ(Text(f.GetEIC()), s.AmtText(11));
  EXPECT_EQ(Text(f.GetSocialSecurityTips()), s.AmtText(12));
  EXPECT_EQ(Text(f.GetCOBRAAmount()), s.AmtText(13));
  EXPECT_EQ(Long(f.GetCOBRAEmployees()), s.Num(0));
  EXPECT_EQ(Text(f.GetSocialSecurityWagesCompany()), s.AmtText(14));
}

void FillWorkedInfo(CWorkedInfoType& w, const Seed& s) {
  w.AddWorked(s.Flag(0));
  w.AddTaxTableID(s.Num(0));
  w.AddTestDate(s.Str("TestDate"));
}
void CheckWorkedInfo(CWorkedInfoType w, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Flag(w.GetWorked()), s.Flag(0));
  EXPECT_EQ(Long(w.GetTaxTableID()), s.Num(0));
  EXPECT_EQ(Text(w.GetTestDate()), s.Str("TestDate"));
}

void FillComplianceItemSetting(CComplianceItemSettingType& c, const Seed& s) {
  c.AddState(s.Str("State"));
  c.AddDomain(s.Str("Domain"));
  c.AddName(s.Str("Name"));
  c.AddValue(s.Str("Value"));
  c.AddDescription(s.Str("Description"));
  c.AddEffectiveStartDate(s.Str("EffectiveStartDate"));
  c.AddEffectiveEndDate(s.Str("EffectiveEndDate"));
}
void CheckComplianceItemSetting(CComplianceItemSettingType c, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Text(c.GetState()), s.Str("State"));
  EXPECT_EQ(Text(c.GetDomain()), s.Str("Domain"));
  EXPECT_EQ(Text(c.GetName()), s.Str("Name"));
  EXPECT_EQ(Text(c.GetValue()), s.Str("Value"));
  EXPECT_EQ(Text(c.GetDescription()), s.Str("Description"));
  EXPECT_EQ(Text(c.GetEffectiveStartDate()), s.Str("EffectiveStartDate"));
  EXPECT_EQ(Text(c.GetEffectiveEndDate()), s.Str("EffectiveEndDate"));
}

void FillEmployeeInfo(CEmployeeInfoType& e, const Seed& s) {
  e.AddEmployeeListNumber(s.Str("EmployeeListNumber"));
  e.AddHireDate(s.Str("HireDate"));
  e.AddReleaseDate(s.Str("ReleaseDate"));
  e.AddIsSeasonal(s.Flag(0));
  e.AddNumberOfExemptions(s.Num(0));
  e.AddStateLived(s.Str("StateLived"));
  e.AddStateWorked(s.Str("StateWorked"));
  e.AddBirthDate(s.Str("BirthDate"));
  e.AddGender(s.Flag(1) ? "F" : "M");
  e.AddAddressLine1(s.Str("AddressLine1"));
  e.AddAddressLine2(s.Str("AddressLine2"));
  e.AddCity(s.Str("City"));
  e.AddZipCode(s.Str("ZipCode"));
  e.AddTotalGrossPay(s.Amt(0));
  AddRecords(e, &CEmployeeInfoType::AddWorkedInfo, FillWorkedInfo, s, "WorkedInfo");
  e.AddJobTitle(s.Str("JobTitle"));
  AddRecords(e, &CEmployeeInfoType::AddComplianceItemSetting, FillComplianceItemSetting, s,
             "ComplianceItemSetting");
  e.AddEmployeeID(s.Str("EmployeeID"));
  e.AddEmployeeType(s.Str("EmployeeType"));
  AddRecords(e, &CEmployeeInfoType::AddFederalTotals, FillFederalTotals, s, "FederalTotals");
  e.AddFirstName(s.Str("FirstName"));
  e.AddHasPensionPlan(s.Flag(2));
  e.AddIsStatutory(s.Flag(3));
  e.AddLastName(s.Str("LastName"));
  e.AddMiddleInitial(s.Str("MiddleInitial"));
  e.AddPhoneNumber(s.Str("PhoneNumber"));
  e.AddSSN(s.Str("SSN"));
  e.AddState(s.Str("State"));
  e.AddSuffix(s.Str("Suffix"));
  AddRecords(e, &CEmployeeInfoType::AddTaxItemTotals, FillTaxItemTotals, s, "TaxItemTotals");
  AddRecords(e, &CEmployeeInfoType::AddW2Totals, FillW2Totals, s, "W2Totals");
  e.AddW3Set(s.Str("W3Set"));
}
void CheckEmployeeInfo(CEmployeeInfoType e, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Text(e.GetEmployeeListNumber()), s.Str("EmployeeListNumber"));
  EXPECT_EQ(Text(e.GetHireDate()), s.Str("HireDate"));
  EXPECT_EQ(Text(e.GetReleaseDate()), s.Str("ReleaseDate"));
  EXPECT_EQ(Flag(e.GetIsSeasonal()), s.Flag(0));
  EXPECT_EQ(Long(e.GetNumberOfExemptions()), s.Num(0));
  EXPECT_EQ(Text(e.GetStateLived()), s.Str("StateLived"));
  EXPECT_EQ(Text(e.GetStateWorked()), s.Str("StateWorked"));
  EXPECT_EQ(Text(e.GetBirthDate()), s.Str("BirthDate"));
  EXPECT_EQ(Text(e.GetGender()), s.Flag(1) ? "F" : "M");
  EXPECT_EQ(Text(e.GetAddressLine1()), s.Str("AddressLine1"));
  EXPECT_EQ(Text(e.GetAddressLine2()), s.Str("AddressLine2"));
  EXPECT_EQ(Text(e.GetCity()), s.Str("City"));
  EXPECT_EQ(Text(e.GetZipCode()), s.Str("ZipCode"));
  EXPECT_EQ(Text(e.GetTotalGrossPay()), s.AmtText(0));
  CheckRecords(e, &CEmployeeInfoType::GetWorkedInfoCount, &CEmployeeInfoType::GetWorkedInfoAt,
               CheckWorkedInfo, s, "WorkedInfo");
  EXPECT_EQ(Text(e.GetJobTitle()), s.Str("JobTitle"));
  CheckRecords(e, &CEmployeeInfoType::GetComplianceItemSettingCount,
               &CEmployeeInfoType::GetComplianceItemSettingAt, CheckComplianceItemSetting, s,
               "ComplianceItemSetting");
  EXPECT_EQ(Text(e.GetEmployeeID()), s.Str("EmployeeID"));
  EXPECT_EQ(Text(e.GetEmployeeType()), s.Str("EmployeeType"));
  CheckRecords(e, &CEmployeeInfoType::GetFederalTotalsCount, &CEmployeeInfoType::GetFederalTotalsAt,
               CheckFederalTotals, s, "FederalTotals");
  EXPECT_EQ(Text(e.GetFirstName()), s.Str("FirstName"));
  EXPECT_EQ(Flag(e.GetHasPensionPlan()), s.Flag(2));
  EXPECT_EQ(Flag(e.GetIsStatutory()), s.Flag(3));
  EXPECT_EQ(Text(e.GetLastName()), s.Str("LastName"));
  EXPECT_EQ(Text(e.GetMiddleInitial()), s.Str("MiddleInitial"));
  EXPECT_EQ(Text(e.GetPhoneNumber()), s.Str("PhoneNumber"));
  EXPECT_EQ(Text(e.GetSSN()), s.Str("SSN"));
  EXPECT_EQ(Text(e.GetState()), s.Str("State"));
  EXPECT_EQ(Text(e.GetSuffix()), s.Str("Suffix"));
  CheckRecords(e, &CEmployeeInfoType::GetTaxItemTotalsCount, &CEmployeeInfoType::GetTaxItemTotalsAt,
               CheckTaxItemTotals, s, "TaxItemTotals");
  CheckRecords(e, &CEmployeeInfoType::GetW2TotalsCount, &CEmployeeInfoType::GetW2TotalsAt,
               CheckW2Totals, s, "W2Totals");
  EXPECT_EQ(Text(e.GetW3Set()), s.Str("W3Set"));
}

void FillEmpSummary(CEmpSummaryType& e, const Seed& s) {
  e.AddEmployeeID(s.Str("EmployeeID"));
  e.AddFirstName(s.Str("FirstName"));
  e.AddMiddleInitial(s.Str("MiddleInitial"));
  e.AddLastName(s.Str("LastName"));
  e.AddSuffix(s.Str("Suffix"));
  e.AddW3Set(s.Str("W3Set"));
  e.AddIsStatutory(s.Flag(0));
  e.AddHasPensionPlan(s.Flag(1));
  e.AddEmployeeType(s.Str("EmployeeType"));
  e.AddSSN(s.Str("SSN"));
}
void CheckEmpSummary(CEmpSummaryType e, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Text(e.GetEmployeeID()), s.Str("EmployeeID"));
  EXPECT_EQ(Text(e.GetFirstName()), s.Str("FirstName"));
  EXPECT_EQ(Text(e.GetMiddleInitial()), s.Str("MiddleInitial"));
  EXPECT_EQ(Text(e.GetLastName()), s.Str("LastName"));
  EXPECT_EQ(Text(e.GetSuffix()), s.Str("Suffix"));
  EXPECT_EQ(Text(e.GetW3Set()), s.Str("W3Set"));
  EXPECT_EQ(Flag(e.GetIsStatutory()), s.Flag(0));
  EXPECT_EQ(Flag(e.GetHasPensionPlan()), s.Flag(1));
  EXPECT_EQ(Text(e.GetEmployeeType()), s.Str("EmployeeType"));
  EXPECT_EQ(Text(e.GetSSN()), s.Str("SSN"));
}

void FillEmpsWorked(CEmpsWorkedType& e, const Seed& s) {
  e.AddTestDate(s.Str("TestDate"));
  e.AddNumEmps(s.Num(0));
  e.AddTaxTableID(s.Num(1));
}
void CheckEmpsWorked(CEmpsWorkedType e, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Text(e.GetTestDate()), s.Str("TestDate"));
  EXPECT_EQ(Long(e.GetNumEmps()), s.Num(0));
  EXPECT_EQ(Long(e.GetTaxTableID()), s.Num(1));
}

void FillPaymentInfo(CPaymentInfoType& p, const Seed& s) {
  p.AddAmount(s.Amt(0));
  p.AddPaymentDate(s.Str("PaymentDate"));
  p.AddPeriodBeginDate(s.Str("PeriodBeginDate"));
  p.AddPeriodEndDate(s.Str("PeriodEndDate"));
  p.AddTaxTableID(s.Num(0));
}
void CheckPaymentInfo(CPaymentInfoType p, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Text(p.GetAmount()), s.AmtText(0));
  EXPECT_EQ(Text(p.GetPaymentDate()), s.Str("PaymentDate"));
  EXPECT_EQ(Text(p.GetPeriodBeginDate()), s.Str("PeriodBeginDate"));
  EXPECT_EQ(Text(p.GetPeriodEndDate()), s.Str("PeriodEndDate"));
  EXPECT_EQ(Long(p.GetTaxTableID()), s.Num(0));
}

void FillTaxItemInfo(CTaxItemInfoType& t, const Seed& s) {
  t.AddTaxTableID(s.Num(0));
  t.AddTaxItemName(s.Str("TaxItemName"));
  t.AddAccountNumberWithAgency(s.Str("AccountNumberWithAgency"));
  t.AddLimit(s.Amt(0));
  t.AddW2Code(s.Num(1));
  t.AddType(s.Str("Type"));
  t.AddDepositFrequency(s.Str("DepositFrequency"));
  t.AddElectronicPayer(s.Flag(0));
  t.AddState(s.Str("State"));
}
void CheckTaxItemInfo(CTaxItemInfoType t, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Long(t.GetTaxTableID()), s.Num(0));
  EXPECT_EQ(Text(t.GetTaxItemName()), s.Str("TaxItemName"));
  EXPECT_EQ(Text(t.GetAccountNumberWithAgency()), s.Str("AccountNumberWithAgency"));
  EXPECT_EQ(Text(t.GetLimit()), s.AmtText(0));
  EXPECT_EQ(Long(t.GetW2Code()), s.Num(1));
  EXPECT_EQ(Text(t.GetType()), s.Str("Type"));
  EXPECT_EQ(Text(t.GetDepositFrequency()), s.Str("DepositFrequency"));
  EXPECT_EQ(Flag(t.GetElectronicPayer()), s.Flag(0));
  EXPECT_EQ(Text(t.GetState()), s.Str("State"));
}

void FillOverpaymentPreferenceInfo(COverpaymentPreferenceInfoType& o, const Seed& s) {
  o.AddPreference(s.Str("Preference"));
  o.AddThreshold(s.Amt(0));
}
void CheckOverpaymentPreferenceInfo(COverpaymentPreferenceInfoType o, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Text(o.GetPreference()), s.Str("Preference"));
  EXPECT_EQ(Text(o.GetThreshold()), s.AmtText(0));
}

void FillCompanyInfo(CCompanyInfoType& c, const Seed& s) {
  c.AddCompanyName(s.Str("CompanyName"));
  c.AddLegalName(s.Str("LegalName"));
  c.AddEmployerID(s.Ein(9));
  c.AddCompanyGUID(s.Str("CompanyGUID"));
  c.AddAppliedForEIN(s.Flag(0));
  c.AddDateAppliedForEIN(s.Str("DateAppliedForEIN"));
  c.AddFinalFlag(s.Flag(1));
  c.AddFinalPayrollDate(s.Str("FinalPayrollDate"));
  c.AddCorvanePayrollServiceID(s.Str("CorvanePayrollServiceID"));
  c.AddOSPW2Count(s.Num(0));
  c.AddLegalAddressLine1(s.Str("LegalAddressLine1"));
  c.AddLegalAddressLine2(s.Str("LegalAddressLine2"));
  c.AddLegalCity(s.Str("LegalCity"));
  c.AddLegalState(s.Str("LegalState"));
  c.AddLegalZip(s.Str("LegalZip"));
  c.AddLegalCountry(s.Str("LegalCountry"));
  c.AddMailingAddressLine1(s.Str("MailingAddressLine1"));
  c.AddMailingAddressLine2(s.Str("MailingAddressLine2"));
  c.AddMailingCity(s.Str("MailingCity"));
  c.AddMailingState(s.Str("MailingState"));
  c.AddMailingZip(s.Str("MailingZip"));
  c.AddMailingCountry(s.Str("MailingCountry"));
  c.AddPhoneNumber(s.Str("PhoneNumber"));
  c.AddFaxNumber(s.Str("FaxNumber"));
  c.AddEmailAddress(s.Str("EmailAddress"));
  c.AddContactName(s.Str("ContactName"));
  c.AddContactTitle(s.Str("ContactTitle"));
  c.AddContactPhone(s.Str("ContactPhone"));
  c.AddContactFax(s.Str("ContactFax"));
  c.AddContactEmail(s.Str("ContactEmail"));
  c.AddNumberOfEmployees(s.Num(1));
  AddRecords(c, &CCompanyInfoType::AddOverpaymentPreferenceInfo, FillOverpaymentPreferenceInfo, s,
             "OverpaymentPreferenceInfo", 1);
  c.AddFWTDepositFrequency(s.Str("FWTDepositFrequency"));
  c.AddExemptFlag(s.Flag(2));
  AddRecords(c, &CCompanyInfoType::AddTaxItemInfo, FillTaxItemInfo, s, "TaxItemInfo");
  AddRecords(c, &CCompanyInfoType::AddFederalTotals, FillFederalTotals, s, "FederalTotals");
  AddRecords(c, &CCompanyInfoType::AddW2Totals, FillW2Totals, s, "W2Totals");
  AddRecords(c, &CCompanyInfoType::AddTaxItemTotals, FillTaxItemTotals, s, "TaxItemTotals");
  AddRecords(c, &CCompanyInfoType::AddPaymentInfo, FillPaymentInfo, s, "PaymentInfo");
  AddRecords(c, &CCompanyInfoType::AddEmpsWorked, FillEmpsWorked, s, "EmpsWorked");
  AddRecords(c, &CCompanyInfoType::AddEmpSummary, FillEmpSummary, s, "EmpSummary");
  c.AddEntityType(s.Str("EntityType"));
  c.AddFederalReturnType(s.Str("FederalReturnType"));
  c.AddCIRSDisc(s.Flag(3));
  c.AddCSSN(s.Str("CSSN"));
  AddRecords(c, &CCompanyInfoType::AddComplianceItemSetting, FillComplianceItemSetting, s,
             "ComplianceItemSetting");
}
void CheckCompanyInfo(CCompanyInfoType c, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Text(c.GetCompanyName()), s.Str("CompanyName"));
  EXPECT_EQ(Text(c.GetLegalName()), s.Str("LegalName"));
  EXPECT_EQ(Text(c.GetEmployerID()), s.Ein(9));
  EXPECT_EQ(Text(c.GetCompanyGUID()), s.Str("CompanyGUID"));
  EXPECT_EQ(Flag(c.GetAppliedForEIN()), s.Flag(0));
  EXPECT_EQ(Text(c.GetDateAppliedForEIN()), s.Str("DateAppliedForEIN"));
  EXPECT_EQ(Flag(c.GetFinalFlag()), s.Flag(1));
  EXPECT_EQ(Text(c.GetFinalPayrollDate()), s.Str("FinalPayrollDate"));
  EXPECT_EQ(Text(c.GetCorvanePayrollServiceID()), s.Str("CorvanePayrollServiceID"));
  EXPECT_EQ(Long(c.GetOSPW2Count()), s.Num(0));
  EXPECT_EQ(Text(c.GetLegalAddressLine1()), s.Str("LegalAddressLine1"));
  EXPECT_EQ(Text(c.GetLegalAddressLine2()), s.Str("LegalAddressLine2"));
  EXPECT_EQ(Text(c.GetLegalCity()), s.Str("LegalCity"));
  EXPECT_EQ(Text(c.GetLegalState()), s.Str("LegalState"));
  EXPECT_EQ(Text(c.GetLegalZip()), s.Str("LegalZip"));
  EXPECT_EQ(Text(c.GetLegalCountry()), s.Str("LegalCountry"));
  EXPECT_EQ(Text(c.GetMailingAddressLine1()), s.Str("MailingAddressLine1"));
  EXPECT_EQ(Text(c.GetMailingAddressLine2()), s.Str("MailingAddressLine2"));
  EXPECT_EQ(Text(c.GetMailingCity()), s.Str("MailingCity"));
  EXPECT_EQ(Text(c.GetMailingState()), s.Str("MailingState"));
  EXPECT_EQ(Text(c.GetMailingZip()), s.Str("MailingZip"));
  EXPECT_EQ(Text(c.GetMailingCountry()), s.Str("MailingCountry"));
  EXPECT_EQ(Text(c.GetPhoneNumber()), s.Str("PhoneNumber"));
  EXPECT_EQ(Text(c.GetFaxNumber()), s.Str("FaxNumber"));
  EXPECT_EQ(Text(c.GetEmailAddress()), s.Str("EmailAddress"));
  EXPECT_EQ(Text(c.GetContactName()), s.Str("ContactName"));
  EXPECT_EQ(Text(c.GetContactTitle()), s.Str("ContactTitle"));
  EXPECT_EQ(Text(c.GetContactPhone()), s.Str("ContactPhone"));
  EXPECT_EQ(Text(c.GetContactFax()), s.Str("ContactFax"));
  EXPECT_EQ(Text(c.GetContactEmail()), s.Str("ContactEmail"));
  EXPECT_EQ(Long(c.GetNumberOfEmployees()), s.Num(1));
  CheckRecords(c, &CCompanyInfoType::GetOverpaymentPreferenceInfoCount,
               &CCompanyInfoType::GetOverpaymentPreferenceInfoAt, CheckOverpaymentPreferenceInfo, s,
               "OverpaymentPreferenceInfo", 1);
  EXPECT_EQ(Text(c.GetFWTDepositFrequency()), s.Str("FWTDepositFrequency"));
  EXPECT_EQ(Flag(c.GetExemptFlag()), s.Flag(2));
  CheckRecords(c, &CCompanyInfoType::GetTaxItemInfoCount, &CCompanyInfoType::GetTaxItemInfoAt,
               CheckTaxItemInfo, s, "TaxItemInfo");
  CheckRecords(c, &CCompanyInfoType::GetFederalTotalsCount, &CCompanyInfoType::GetFederalTotalsAt,
               CheckFederalTotals, s, "FederalTotals");
  CheckRecords(c, &CCompanyInfoType::GetW2TotalsCount, &CCompanyInfoType::GetW2TotalsAt,
               CheckW2Totals, s, "W2Totals");
  CheckRecords(c, &CCompanyInfoType::GetTaxItemTotalsCount, &CCompanyInfoType::GetTaxItemTotalsAt,
               CheckTaxItemTotals, s, "TaxItemTotals");
  CheckRecords(c, &CCompanyInfoType::GetPaymentInfoCount, &CCompanyInfoType::GetPaymentInfoAt,
               CheckPaymentInfo, s, "PaymentInfo");
  CheckRecords(c, &CCompanyInfoType::GetEmpsWorkedCount, &CCompanyInfoType::GetEmpsWorkedAt,
               CheckEmpsWorked, s, "EmpsWorked");
  CheckRecords(c, &CCompanyInfoType::GetEmpSummaryCount, &CCompanyInfoType::GetEmpSummaryAt,
               CheckEmpSummary, s, "EmpSummary");
  EXPECT_EQ(Text(c.GetEntityType()), s.Str("EntityType"));
  EXPECT_EQ(Text(c.GetFederalReturnType()), s.Str("FederalReturnType"));
  EXPECT_EQ(Flag(c.GetCIRSDisc()), s.Flag(3));
  EXPECT_EQ(Text(c.GetCSSN()), s.Str("CSSN"));
  CheckRecords(c, &CCompanyInfoType::GetComplianceItemSettingCount,
               &CCompanyInfoType::GetComplianceItemSettingAt, CheckComplianceItemSetting, s,
               "ComplianceItemSetting");
}

void FillFormInfo(CFormInfoType& f, const Seed& s) {
  f.AddExportDataVersion(s.Str("ExportDataVersion"));
  f.AddLedraVersion(s.Str("LedraVersion"));
  f.AddFormSetID(s.Str("FormSetID"));
  f.AddFormID(s.Str("FormID"));
  f.AddFormDesc(s.Str("FormDesc"));
  f.AddFormFilingPeriod(s.Str("FormFilingPeriod"));
  f.AddTotalsBreakoutBy(s.Str("TotalsBreakoutBy"));
  f.AddBeginDate(s.Str("BeginDate"));
  f.AddEndDate(s.Str("EndDate"));
  f.AddEFYes(s.Flag(0));
  f.AddExcludeWageDetail(s.Flag(1));
  f.AddExcludeWageDetailText(s.Str("ExcludeWageDetailText"));
  f.AddExcludeWageDetailCheckBox(s.Flag(2));
}
void CheckFormInfo(CFormInfoType f, const Seed& s) {
  SCOPED_TRACE(s.path);
  EXPECT_EQ(Text(f.GetExportDataVersion()), s.Str("ExportDataVersion"));
  EXPECT_EQ(Text(f.GetLedraVersion()), s.Str("LedraVersion"));
  EXPECT_EQ(Text(f.GetFormSetID()), s.Str("FormSetID"));
  EXPECT_EQ(Text(f.GetFormID()), s.Str("FormID"));
  EXPECT_EQ(Text(f.GetFormDesc()), s.Str("FormDesc"));
  EXPECT_EQ(Text(f.GetFormFilingPeriod()), s.Str("FormFilingPeriod"));
  EXPECT_EQ(Text(f.GetTotalsBreakoutBy()), s.Str("TotalsBreakoutBy"));
  EXPECT_EQ(Text(f.GetBeginDate()), s.Str("BeginDate"));
  EXPECT_EQ(Text(f.GetEndDate()), s.Str("EndDate"));
  EXPECT_EQ(Flag(f.GetEFYes()), s.Flag(0));
  EXPECT_EQ(Flag(f.GetExcludeWageDetail()), s.Flag(1));
  EXPECT_EQ(Text(f.GetExcludeWageDetailText()), s.Str("ExcludeWageDetailText"));
  EXPECT_EQ(Flag(f.GetExcludeWageDetailCheckBox()), s.Flag(2));
}

void FillPayrollFormInfo(CPayrollFormInfoType& r, const Seed& s) {
  AddRecords(r, &CPayrollFormInfoType::AddFormInfo, FillFormInfo, s, "FormInfo", 1);
  AddRecords(r, &CPayrollFormInfoType::AddCompanyInfo, FillCompanyInfo, s, "CompanyInfo", 1);
  AddRecords(r, &CPayrollFormInfoType::AddEmployeeInfo, FillEmployeeInfo, s, "EmployeeInfo");
  AddRecords(r, &CPayrollFormInfoType::AddPaidPreparerInfo, FillPaidPreparerInfo, s,
             "PaidPreparerInfo", 1);
}
void CheckPayrollFormInfo(CPayrollFormInfoType r, const Seed& s) {
  CheckRecords(r, &CPayrollFormInfoType::GetFormInfoCount, &CPayrollFormInfoType::GetFormInfoAt,
               CheckFormInfo, s, "FormInfo", 1);
  CheckRecords(r, &CPayrollFormInfoType::GetCompanyInfoCount,
               &CPayrollFormInfoType::GetCompanyInfoAt, CheckCompanyInfo, s, "CompanyInfo", 1);
  CheckRecords(r, &CPayrollFormInfoType::GetEmployeeInfoCount,
               &CPayrollFormInfoType::GetEmployeeInfoAt, CheckEmployeeInfo, s, "EmployeeInfo");
  CheckRecords(r, &CPayrollFormInfoType::GetPaidPreparerInfoCount,
               &CPayrollFormInfoType::GetPaidPreparerInfoAt, CheckPaidPreparerInfo, s,
               "PaidPreparerInfo", 1);
}

// ------------------------------------------------------------------------------------------
// Fixture

class PayrollFormInfo : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_FALSE(SharedDocument::Held()) << "the shared document outlived every handle";
  }
  fs::path TempPath(const std::string& name) { return m_dir / name; }

  static Seed RootSeed() { return Seed(kRootElementName); }

  // A handle of type T on the root element of a parsed document.
  template <typename T>
  static T Parse(const std::string& xml) {
    CPayrollFormInfoDoc doc;
    return T(doc.LoadXML(xml));
  }

  static CPayrollFormInfoType MakeForm() {
    CPayrollFormInfoType root;
    FillPayrollFormInfo(root, RootSeed());
    return root;
  }

  static CPayrollFormInfoDoc MakeDoc() {
    CPayrollFormInfoDoc doc;
    doc.SetRootElementName(kNamespaceURI, kRootElementName);
    doc.SetSchemaLocation(kSchemaLocation);
    return doc;
  }

  void Save(CPayrollFormInfoType& root, const fs::path& path) {
    MakeDoc().Save(path.string(), root);
  }

 private:
  wagemill_testing::TempDir m_dir;
};

// ------------------------------------------------------------------------------------------
// End to end

TEST_F(PayrollFormInfo, WritesSavesLoadsAndReadsBackEveryValue) {
  const fs::path path = TempPath("form.xml");
  {
    CPayrollFormInfoType root = MakeForm();
    Save(root, path);
  }
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("<PayrollFormInfo xmlns=\"http://www.wagemill.com/PayrollFormInfo/2004\""),
            std::string::npos)
      << text.substr(0, 300);
  EXPECT_NE(text.find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""),
            std::string::npos);
  EXPECT_NE(text.find("xsi:schemaLocation=\"http://www.wagemill.com/PayrollFormInfo/2004 "
                      "PayrollFormInfo.xsd\""),
            std::string::npos);
  // The root's own namespace and xmlns:xsi and nothing else; no child declares one again and no
  // temporary element name is left.
  EXPECT_EQ(Occurrences(text, "xmlns"), 2u);
  EXPECT_EQ(text.find("tmp"), std::string::npos);
  EXPECT_NE(text.find("<SeasonalIndicator>"), std::string::npos);

  CPayrollFormInfoDoc doc;
  CPayrollFormInfoType root(doc.Load(path.string()));
  EXPECT_EQ(root.GetNodeName(), "PayrollFormInfo");
  CheckPayrollFormInfo(root, RootSeed());
}

TEST_F(PayrollFormInfo, SavedDocumentValidatesAgainstTheSchema) {
  const std::string schema = wagemill_test::SchemaPath("PayrollFormInfo.xsd");
  const fs::path good = TempPath("good.xml");
  {
    CPayrollFormInfoType root = MakeForm();
    Save(root, good);
  }
  EXPECT_EQ(wagemill_test::ValidateFile(schema, good.string()), "");

  // The validator does check order: the same content with one element out of place is refused,
  // and for that element.
  struct Case {
    const char* what;
    std::function<void(CPayrollFormInfoType&)> build;
    const char* named;
  };
  const Case kCases[] = {
      {"CompanyInfo before FormInfo",
       [](CPayrollFormInfoType& root) {
         const Seed s = RootSeed();
         AddRecords(root, &CPayrollFormInfoType::AddCompanyInfo, FillCompanyInfo, s, "CompanyInfo",
                    1);
         AddRecords(root, &CPayrollFormInfoType::AddFormInfo, FillFormInfo, s, "FormInfo", 1);
       },
       "CompanyInfo"},
      {"FederalTotals before NumberOfEmployees",
       [](CPayrollFormInfoType& root) {
         FillPayrollFormInfo(root, RootSeed());
         CCompanyInfoType company = root.GetCompanyInfo();
         const CSchemaLong employees = company.GetNumberOfEmployees();
         company.RemoveNumberOfEmployees();
         company.AddNumberOfEmployees(employees);
       },
       "NumberOfEmployees"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path path = TempPath("unordered.xml");
    {
      CPayrollFormInfoType root;
      c.build(root);
      Save(root, path);
    }
    const std::string errors = wagemill_test::ValidateFile(schema, path.string());
    EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
  }
}

// ------------------------------------------------------------------------------------------
// Recurring names, value classes and odd accessor names

TEST_F(PayrollFormInfo, RecurringNamesAreReadAmongTheNodesOwnChildrenOnly) {
  CPayrollFormInfoType root = Parse<CPayrollFormInfoType>(
      "<PayrollFormInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'><CompanyInfo>"
      "<TaxItemInfo><TaxTableID>11</TaxTableID><W2Code>12</W2Code><State>TX</State></TaxItemInfo>"
      "<FederalTotals><PeriodBeginDate>company</PeriodBeginDate></FederalTotals>"
      "<TaxItemTotals><TaxTableID>13</TaxTableID><W2Code>14</W2Code></TaxItemTotals>"
      "<PaymentInfo><TaxTableID>15</TaxTableID></PaymentInfo>"
      "<EmpSummary><SSN>summary ssn</SSN></EmpSummary><CSSN>company ssn</CSSN>"
      "</CompanyInfo><EmployeeInfo>"
      "<ComplianceItemSetting><State>compliance state</State></ComplianceItemSetting>"
      "<FederalTotals><PeriodBeginDate>employee 0</PeriodBeginDate></FederalTotals>"
      "<W2Totals><PeriodBeginDate>employee w2</PeriodBeginDate></W2Totals>"
      "<FederalTotals><PeriodBeginDate>employee 1</PeriodBeginDate></FederalTotals>"
      "</EmployeeInfo></PayrollFormInfo>");
  CCompanyInfoType company = root.GetCompanyInfo();
  CEmployeeInfoType employee = root.GetEmployeeInfo();

  ASSERT_EQ(company.GetFederalTotalsCount(), 1);
  EXPECT_EQ(Text(company.GetFederalTotals().GetPeriodBeginDate()), "company");
  ASSERT_EQ(employee.GetFederalTotalsCount(), 2);
  EXPECT_EQ(Text(employee.GetFederalTotalsAt(0).GetPeriodBeginDate()), "employee 0");
  EXPECT_EQ(Text(employee.GetFederalTotalsAt(1).GetPeriodBeginDate()), "employee 1");
  EXPECT_EQ(Text(employee.GetW2Totals().GetPeriodBeginDate()), "employee w2");

  EXPECT_EQ(Long(company.GetTaxItemInfo().GetTaxTableID()), 11);
  EXPECT_EQ(Long(company.GetTaxItemInfo().GetW2Code()), 12);
  EXPECT_EQ(Long(company.GetTaxItemTotals().GetTaxTableID()), 13);
  EXPECT_EQ(Long(company.GetTaxItemTotals().GetW2Code()), 14);
  EXPECT_EQ(Long(company.GetPaymentInfo().GetTaxTableID()), 15);
  EXPECT_EQ(Text(company.GetEmpSummary().GetSSN()), "summary ssn");
  EXPECT_EQ(Text(company.GetCSSN()), "company ssn");

  // The employee's own State is absent; the one of its compliance setting is a grandchild.
  EXPECT_FALSE(employee.HasState());
  EXPECT_EQ(employee.GetStateCount(), 0);
  EXPECT_EQ(Text(employee.GetComplianceItemSetting().GetState()), "compliance state");
  EXPECT_EQ(Text(company.GetTaxItemInfo().GetState()), "TX");
}

TEST_F(PayrollFormInfo, AmountsHaveTwoFractionDigitsAndTheTaxRateSix) {
  struct Case {
    const char* what;
    std::function<void(CTaxItemTotalsType&)> add;
    const char* element;
    const char* text;
  };
  const Case kCases[] = {
      {"amount 0.125, a tie", [](auto& t) { t.AddTaxAmount(CAmountType(0.125)); }, "TaxAmount",
       "0.12"},
      {"amount '7'", [](auto& t) { t.AddTotalTips(CAmountType(CString("7"))); }, "TotalTips",
       "7.00"},
      {"amount 1234.5", [](auto& t) { t.AddTotalWagesAndTips(CAmountType(1234.5)); },
       "TotalWagesAndTips", "1234.50"},
      {"hours -0.004", [](auto& t) { t.AddSickHours(CAmountType(-0.004)); }, "SickHours", "-0.00"},
      {"rate 0.125", [](auto& t) { t.AddTaxRate(CSchemaDecimal(0.125)); }, "TaxRate", "0.125000"},
      {"rate '7'", [](auto& t) { t.AddTaxRate(CSchemaDecimal(CString("7"))); }, "TaxRate",
       "7.000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CTaxItemTotalsType totals;
    c.add(totals);
    const std::string xml = totals.ToXMLString();
    const std::string element = std::string("<") + c.element + " xmlns=\"" + kNamespaceURI + "\">" +
                                c.text + "</" + c.element + ">";
    EXPECT_NE(xml.find(element), std::string::npos) << xml;
  }

  // Read back, each keeps its own count of digits.
  CTaxItemTotalsType totals = Parse<CTaxItemTotalsType>(
      "<TaxItemTotals xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
      "<TaxAmount>7</TaxAmount><TaxRate>7</TaxRate></TaxItemTotals>");
  EXPECT_EQ(Text(totals.GetTaxAmount()), "7.00");
  EXPECT_EQ(Text(totals.GetTaxRate()), "7.000000");
}

TEST_F(PayrollFormInfo, ChildrenAreFoundOnlyInTheNamespaceWithoutPrefix) {
  struct Variant {
    const char* what;
    const char* prefix;
    const char* declaration;
    int found;
  };
  const Variant kVariants[] = {
      {"default namespace", "", "xmlns='http://www.wagemill.com/PayrollFormInfo/2004'", 1},
      {"no namespace", "", "", 0},
      {"trailing slash", "", "xmlns='http://www.wagemill.com/PayrollFormInfo/2004/'", 0},
      {"other case", "", "xmlns='http://www.wagemill.com/payrollforminfo/2004'", 0},
      {"other vocabulary", "", "xmlns='http://www.wagemill.com/W2Batch'", 0},
      {"prefixed", "p:", "xmlns:p='http://www.wagemill.com/PayrollFormInfo/2004'", 0},
  };
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.what);
    // One element in the variant's spelling; the outermost one carries the declaration.
    const auto element = [&v](const std::string& name, const std::string& content,
                              bool outermost = false) {
      const std::string tag = v.prefix + name;
      return "<" + tag + (outermost ? std::string(" ") + v.declaration : "") + ">" + content +
             "</" + tag + ">";
    };
    const bool has = v.found == 1;

    CPayrollFormInfoType root = Parse<CPayrollFormInfoType>(
        element("PayrollFormInfo",
                element("FormInfo", "") + element("CompanyInfo", "") + element("EmployeeInfo", "") +
                    element("PaidPreparerInfo", ""),
                true));
    EXPECT_EQ(root.GetFormInfoCount(), v.found);
    EXPECT_EQ(root.GetCompanyInfoCount(), v.found);
    EXPECT_EQ(root.GetEmployeeInfoCount(), v.found);
    EXPECT_EQ(root.GetPaidPreparerInfoCount(), v.found);
    EXPECT_EQ(root.HasFormInfo(), has);
    EXPECT_EQ(root.HasPaidPreparerInfo(), has);

    CFormInfoType form = Parse<CFormInfoType>(
        element("FormInfo", element("FormID", "F") + element("EFYes", "true"), true));
    EXPECT_EQ(form.GetFormIDCount(), v.found);
    EXPECT_EQ(form.HasEFYes(), has);

    CCompanyInfoType company = Parse<CCompanyInfoType>(
        element("CompanyInfo", element("OSPW2Count", "12") + element("TaxItemInfo", ""), true));
    EXPECT_EQ(company.GetOSPW2CountCount(), v.found);
    EXPECT_EQ(company.HasTaxItemInfo(), has);

    CEmployeeInfoType employee =
        Parse<CEmployeeInfoType>(element("EmployeeInfo",
                                         element("SeasonalIndicator", "true") +
                                             element("FederalTotals", "") + element("State", "TX"),
                                         true));
    EXPECT_EQ(employee.GetIsSeasonalCount(), v.found);
    EXPECT_EQ(employee.GetFederalTotalsCount(), v.found);
    EXPECT_EQ(employee.HasState(), has);
  }
}

TEST_F(PayrollFormInfo, AccessorsWithUnusualNames) {
  CCompanyInfoType company = Parse<CCompanyInfoType>(
      "<CompanyInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
      "<OSPW2Count>12</OSPW2Count></CompanyInfo>");
  EXPECT_EQ(Long(company.GetOSPW2Count()), 12);
  EXPECT_EQ(company.GetOSPW2CountCount(), 1);
  EXPECT_EQ(CCompanyInfoType::GetOSPW2CountMinCount(), 0);
  EXPECT_EQ(CCompanyInfoType::GetOSPW2CountMaxCount(), 1);

  // HasHasPensionPlan tests presence, GetHasPensionPlan reads the flag.
  CEmpSummaryType summary;
  EXPECT_FALSE(summary.HasHasPensionPlan());
  summary.AddHasPensionPlan(false);
  EXPECT_TRUE(summary.HasHasPensionPlan());
  EXPECT_FALSE(Flag(summary.GetHasPensionPlan()));
  CEmployeeInfoType pensioner;
  pensioner.AddHasPensionPlan(true);
  EXPECT_TRUE(pensioner.HasHasPensionPlan());
  EXPECT_TRUE(Flag(pensioner.GetHasPensionPlan()));

  // The stem IsSeasonal reads and writes the element SeasonalIndicator, and only that.
  CEmployeeInfoType seasonal;
  seasonal.AddIsSeasonal(true);
  const std::string xml = seasonal.ToXMLString();
  EXPECT_NE(xml.find("<SeasonalIndicator xmlns=\"http://www.wagemill.com/PayrollFormInfo/2004\">"
                     "true</SeasonalIndicator>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("IsSeasonal"), std::string::npos) << xml;
  EXPECT_EQ(seasonal.GetIsSeasonalCount(), 1);

  CEmployeeInfoType both = Parse<CEmployeeInfoType>(
      "<EmployeeInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
      "<IsSeasonal>true</IsSeasonal><SeasonalIndicator>false</SeasonalIndicator></EmployeeInfo>");
  EXPECT_EQ(both.GetIsSeasonalCount(), 1);
  EXPECT_FALSE(Flag(both.GetIsSeasonal()));
  CEmployeeInfoType misnamed = Parse<CEmployeeInfoType>(
      "<EmployeeInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
      "<IsSeasonal>true</IsSeasonal></EmployeeInfo>");
  EXPECT_FALSE(misnamed.HasIsSeasonal());
  EXPECT_EQ(misnamed.GetIsSeasonalCount(), 0);
  ExpectXmlError([&] { misnamed.GetIsSeasonal(); }, "Not found");
}

TEST_F(PayrollFormInfo, BoundsDependOnTheParentType) {
  constexpr int kUnbounded = 2147483647;
  struct Case {
    const char* what;
    int count;
    int expected;
  };
  const Case kCases[] = {
      {"root FormInfo min", CPayrollFormInfoType::GetFormInfoMinCount(), 1},
      {"root EmployeeInfo min", CPayrollFormInfoType::GetEmployeeInfoMinCount(), 0},
      {"root EmployeeInfo max", CPayrollFormInfoType::GetEmployeeInfoMaxCount(), kUnbounded},
      {"root PaidPreparerInfo max", CPayrollFormInfoType::GetPaidPreparerInfoMaxCount(), 1},
      {"company FederalTotals min", CCompanyInfoType::GetFederalTotalsMinCount(), 1},
      {"company FederalTotals max", CCompanyInfoType::GetFederalTotalsMaxCount(), kUnbounded},
      {"employee FederalTotals min", CEmployeeInfoType::GetFederalTotalsMinCount(), 1},
      {"employee WorkedInfo max", CEmployeeInfoType::GetWorkedInfoMaxCount(), kUnbounded},
      {"employee EmployeeID min", CEmployeeInfoType::GetEmployeeIDMinCount(), 1},
      {"summary EmployeeID min", CEmpSummaryType::GetEmployeeIDMinCount(), 0},
      {"employee IsSeasonal min", CEmployeeInfoType::GetIsSeasonalMinCount(), 0},
      {"employee IsSeasonal max", CEmployeeInfoType::GetIsSeasonalMaxCount(), 1},
      {"tax item State min", CTaxItemInfoType::GetStateMinCount(), 1},
      {"employee State min", CEmployeeInfoType::GetStateMinCount(), 0},
      {"federal totals COBRAAmount min", CFederalTotalsType::GetCOBRAAmountMinCount(), 0},
      {"federal totals EIC min", CFederalTotalsType::GetEICMinCount(), 1},
      {"bank AccountNumber min", CBankInfoType::GetAccountNumberMinCount(), 0},
      {"bank AccountNumber max", CBankInfoType::GetAccountNumberMaxCount(), 1},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.count, c.expected) << c.what;
}

TEST_F(PayrollFormInfo, AbsentChildrenFailOnlyWhenRead) {
  CPayrollFormInfoType root = Parse<CPayrollFormInfoType>(
      "<PayrollFormInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'><CompanyInfo>"
      "<W2Totals><Code>7</Code><PeriodBeginDate>begin</PeriodBeginDate></W2Totals>"
      "</CompanyInfo><EmployeeInfo/><EmployeeInfo/>"
      "<PaidPreparerInfo><ZipCode>12345</ZipCode></PaidPreparerInfo></PayrollFormInfo>");
  EXPECT_EQ(root.GetFormInfoCount(), 0);
  ExpectXmlError([&] { root.GetFormInfo(); }, "Not found");
  ExpectXmlError([&] { root.GetEmployeeInfoAt(2); }, "Index out of range");

  CCompanyInfoType company = root.GetCompanyInfo();
  EXPECT_EQ(company.GetFederalTotalsCount(), 0);
  ExpectXmlError([&] { company.GetFederalTotals(); }, "Not found");

  CW2TotalsType w2 = company.GetW2Totals();
  EXPECT_EQ(Long(w2.GetCode()), 7);
  EXPECT_EQ(Text(w2.GetPeriodBeginDate()), "begin");
  EXPECT_EQ(w2.GetAmountCount(), 0);
  EXPECT_FALSE(w2.HasAmount());
  ExpectXmlError([&] { w2.GetAmount(); }, "Not found");

  // The preparer's zip element is Zip, not the employee's ZipCode.
  CPaidPreparerInfoType preparer = root.GetPaidPreparerInfo();
  EXPECT_EQ(preparer.GetZipCount(), 0);
  ExpectXmlError([&] { preparer.GetZip(); }, "Not found");
}

TEST_F(PayrollFormInfo, EditingAccessorsWorkAmongTheChildrenOfTheirName) {
  // A simple child, with a child of another name between; the maximum is not enforced.
  CFormInfoType form;
  form.AddFormID("second");
  form.AddFormDesc("description");
  form.AddFormID("third");
  form.InsertFormIDAt("first", 0);
  ASSERT_EQ(form.GetFormIDCount(), 3);
  EXPECT_EQ(CFormInfoType::GetFormIDMaxCount(), 1);
  EXPECT_EQ(Text(form.GetFormID()), "first");
  form.ReplaceFormIDAt("last", 2);
  form.RemoveFormIDAt(1);
  ASSERT_EQ(form.GetFormIDCount(), 2);
  EXPECT_EQ(Text(form.GetFormIDAt(0)), "first");
  EXPECT_EQ(Text(form.GetFormIDAt(1)), "last");
  ExpectXmlError([&] { form.ReplaceFormIDAt("x", 2); }, "Index out of range");
  form.RemoveFormID();
  EXPECT_FALSE(form.HasFormID());
  EXPECT_EQ(Text(form.GetFormDesc()), "description");

  // A complex child: the object handed over designates the new child afterwards.
  CEmployeeInfoType employee;
  const auto worked = [](long long table) {
    CWorkedInfoType w;
    w.AddTaxTableID(table);
    return w;
  };
  CWorkedInfoType w2 = worked(2);
  employee.AddWorkedInfo(w2);
  employee.AddJobTitle("clerk");
  CWorkedInfoType w3 = worked(3);
  employee.AddWorkedInfo(w3);
  CWorkedInfoType w1 = worked(1);
  employee.InsertWorkedInfoAt(w1, 0);
  EXPECT_EQ(w1.GetNodeName(), "WorkedInfo");
  w1.AddWorked(true);
  EXPECT_TRUE(Flag(employee.GetWorkedInfo().GetWorked()));
  CWorkedInfoType w9 = worked(9);
  employee.ReplaceWorkedInfoAt(w9, 1);
  const long long kTables[] = {1, 9, 3};
  ASSERT_EQ(employee.GetWorkedInfoCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Long(employee.GetWorkedInfoAt(i).GetTaxTableID()), kTables[i]) << i;
  }
  employee.RemoveWorkedInfoAt(0);
  EXPECT_EQ(Long(employee.GetWorkedInfo().GetTaxTableID()), 9);
  employee.RemoveWorkedInfo();
  EXPECT_EQ(employee.GetWorkedInfoCount(), 0);
  EXPECT_EQ(Text(employee.GetJobTitle()), "clerk");
}

// ------------------------------------------------------------------------------------------
// The document class

TEST_F(PayrollFormInfo, SavingWithoutRootNameFailsAndWritesNoFile) {
  const fs::path path = TempPath("never.xml");
  CPayrollFormInfoType root = MakeForm();
  CPayrollFormInfoDoc doc;
  doc.SetSchemaLocation(kSchemaLocation);
  ExpectXmlError([&] { doc.Save(path.string(), root); }, "Call SetRootElementName first");
  EXPECT_FALSE(fs::exists(path));
  ExpectXmlError([&] { doc.Validate(root); }, "Call SetRootElementName first");

  // The root is unharmed and saves once the name is set.
  doc.SetRootElementName(kNamespaceURI, kRootElementName);
  doc.Save(path.string(), root);
  CPayrollFormInfoDoc reader;
  CheckPayrollFormInfo(CPayrollFormInfoType(reader.Load(path.string())), RootSeed());
}

TEST_F(PayrollFormInfo, CopiesOfTheDocumentSaveAlike) {
  CPayrollFormInfoDoc doc = MakeDoc();
  CPayrollFormInfoDoc copied(doc);
  CPayrollFormInfoDoc assigned;
  assigned = doc;
  CPayrollFormInfoDoc source = MakeDoc();
  CPayrollFormInfoDoc moved(std::move(source));
  const auto saved = [&](CPayrollFormInfoDoc& by, const std::string& name) {
    CPayrollFormInfoType root = MakeForm();
    by.Save(TempPath(name).string(), root);
    return ReadFile(TempPath(name));
  };
  const std::string original = saved(doc, "original.xml");
  ASSERT_NE(original.find("xsi:schemaLocation"), std::string::npos);
  EXPECT_EQ(saved(copied, "copied.xml"), original);
  EXPECT_EQ(saved(assigned, "assigned.xml"), original);
  EXPECT_EQ(saved(moved, "moved.xml"), original);
}

TEST_F(PayrollFormInfo, GroupTypeIsZeroForEveryClass) {
  EXPECT_EQ(CPayrollFormInfoType::GetGroupType(), 0);
  EXPECT_EQ(CFormInfoType::GetGroupType(), 0);
  EXPECT_EQ(CCompanyInfoType::GetGroupType(), 0);
  EXPECT_EQ(CEmployeeInfoType::GetGroupType(), 0);
  EXPECT_EQ(CFederalTotalsType::GetGroupType(), 0);
  EXPECT_EQ(CPaidPreparerInfoType::GetGroupType(), 0);
  EXPECT_EQ(CBankInfoType::GetGroupType(), 0);
}

// ------------------------------------------------------------------------------------------
// At size

TEST_F(PayrollFormInfo, LargeDocumentKeepsEveryRecord) {
  // Large enough that nothing is kept by luck, small enough to stay quick under sanitizers.
  constexpr int kEmployees = 2000;
  const fs::path path = TempPath("large.xml");
  // Quarters, so that every sum is exact.
  double gross = 0, w2_amounts = 0, tax_amounts = 0;
  long long codes = 0, tables = 0;
  {
    CPayrollFormInfoType root;
    for (int i = 0; i < kEmployees; ++i) {
      CEmployeeInfoType employee;
      employee.AddEmployeeID("E" + std::to_string(i));
      CFederalTotalsType federal;
      federal.AddGrossPay(i + 0.25);
      gross += i + 0.25;
      employee.AddFederalTotals(federal);
      for (int t = 1; t <= 2; ++t) {
        CTaxItemTotalsType totals;
        totals.AddTaxAmount(i * t + 0.75);
        tax_amounts += i * t + 0.75;
        totals.AddTaxTableID(t);
        tables += t;
        employee.AddTaxItemTotals(totals);
      }
      CW2TotalsType w2;
      w2.AddCode(i);
      codes += i;
      w2.AddAmount(i * 2 + 0.5);
      w2_amounts += i * 2 + 0.5;
      employee.AddW2Totals(w2);
      root.AddEmployeeInfo(employee);
    }
    Save(root, path);
  }

  CPayrollFormInfoDoc doc;
  CPayrollFormInfoType root(doc.Load(path.string()));
  ASSERT_EQ(root.GetEmployeeInfoCount(), kEmployees);
  double read_gross = 0, read_w2_amounts = 0, read_tax_amounts = 0;
  long long read_codes = 0, read_tables = 0;
  int wrong_ids = 0, wrong_shapes = 0;
  for (int i = 0; i < kEmployees; ++i) {
    CEmployeeInfoType employee = root.GetEmployeeInfoAt(i);
    if (Text(employee.GetEmployeeID()) != "E" + std::to_string(i)) ++wrong_ids;
    if (employee.GetFederalTotalsCount() != 1 || employee.GetTaxItemTotalsCount() != 2 ||
        employee.GetW2TotalsCount() != 1) {
      ++wrong_shapes;
      continue;
    }
    read_gross += static_cast<double>(employee.GetFederalTotals().GetGrossPay());
    for (int t = 0; t < 2; ++t) {
      CTaxItemTotalsType totals = employee.GetTaxItemTotalsAt(t);
      read_tax_amounts += static_cast<double>(totals.GetTaxAmount());
      read_tables += Long(totals.GetTaxTableID());
    }
    CW2TotalsType w2 = employee.GetW2Totals();
    read_codes += Long(w2.GetCode());
    read_w2_amounts += static_cast<double>(w2.GetAmount());
  }
  EXPECT_EQ(wrong_ids, 0);
  EXPECT_EQ(wrong_shapes, 0);
  EXPECT_EQ(read_gross, gross);
  EXPECT_EQ(read_tax_amounts, tax_amounts);
  EXPECT_EQ(read_tables, tables);
  EXPECT_EQ(read_codes, codes);
  EXPECT_EQ(read_w2_amounts, w2_amounts);
}

}  // namespace
}  // namespace PFORMINFO
