// Writes a complete PayrollFormInfo form through the typed classes (the form section, a company
// with every kind of repeated record, N employees each with their totals, a paid preparer with
// two bank accounts), saves it with a schema location, loads it back, walks every employee and
// prints a summary: the employees' federal totals summed, against the company's own.
//
//   payroll_form_info_example [employees] [file]    (defaults: 1000 employees, payroll.xml)
#include <wagemill/wagemill.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

using nexloS::CSchemaBoolean;
using nexloS::CSchemaDecimal;
using nexloS::CSchemaLong;
using nexloS::CSchemaString;
using nexloS::CString;
using PFORMINFO::CAmountType;

// Builds the form from figures that depend on the employee's index alone, saves it, loads the file
// and adds everything up again. Write runs EmployeeFederal over all employees twice, once for the
// company's totals and once through EmployeeSection, so both sides of the later comparison come
// from the same integers. Read takes its two Federal sums from the loaded document only and
// compares them field by field. main has to run Write before Read on the same path, and turns
// Read's result into the exit status.
const char kPeriodBegin[] = "2026-10-01";
const char kPeriodEnd[] = "2026-12-31";

// Uses the steady clock, so a change of the system time during a run cannot distort the figure.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Money is computed in whole cents, so that the sums printed at the end are exact: amounts are
// written with FromCents and read with GetCents, which take the text's digits as they are (a
// text with a third fraction digit, or one beyond 64 bits, is refused rather than rounded).
CAmountType Amount(long long cents) { return CAmountType::FromCents(cents); }
// Formats through the same type that writes the file's amounts, so the summary needs no decimal
// arithmetic of its own.
std::string Money(long long cents) { return CString(CAmountType::FromCents(cents)); }

// The federal totals that the summary adds up, in cents.
struct Federal {
  // The zeros matter: Write and Read both start their sums from a default Federal.
  long long gross = 0, net = 0, social_security = 0, medicare = 0, withholding = 0, futa = 0;

  // A field added to the struct must also be added here, in ReadFederal and in the comparison at
  // the end of Read, or it drops out of the check unnoticed.
  void Add(const Federal& other) {
    gross += other.gross;
    net += other.net;
    social_security += other.social_security;
    medicare += other.medicare;
    withholding += other.withholding;
    futa += other.futa;
  }
};

// The rate is in hundredths of a percent, so 620 is 6.20%. Multiplying first keeps the precision,
// and the division drops the fraction of a cent: 912345 at 620 gives 565653900 / 10000 = 56565.
// Because each employee's share is cut this way, the company's figure has to be the sum of the
// shares; Percent of the summed gross could come out higher.
long long Percent(long long cents, long long hundredths) { return cents * hundredths / 10000; }

// Employee i's quarter, varied enough that a value read from the wrong employee shows.
Federal EmployeeFederal(int i) {
  Federal f;
  // Runs from 900000 for employee 0 to 2085120 for employee 96, then repeats, so employees 0 and
  // 97 earn the same.
  f.gross = 900000 + (i % 97) * 12345;
  f.social_security = Percent(f.gross, 620);
  f.medicare = Percent(f.gross, 145);
  f.withholding = Percent(f.gross, 1200);
  // The lowest gross is already above the 700000 cap, so this comes to 700000 * 60 / 10000 = 4200
  // for every employee.
  f.futa = Percent(std::min(f.gross, 700000LL), 60);
  // FUTA is not taken off the pay. Employee 0 keeps 900000 - 55800 - 13050 - 108000 = 723150.
  // Subtracting the rounded parts, not a fourth percentage, makes net and deductions add up to
  // gross exactly.
  f.net = f.gross - f.social_security - f.medicare - f.withholding;
  return f;
}

// Serves both an employee's record and the company's. The gross goes into several wage elements,
// while the computed taxes go into the liability and withholding elements, which are the ones
// ReadFederal takes back.
PFORMINFO::CFederalTotalsType FederalTotals(const Federal& f) {
  PFORMINFO::CFederalTotalsType t;
  t.AddPeriodBeginDate(CSchemaString(kPeriodBegin));
  t.AddPeriodEndDate(CSchemaString(kPeriodEnd));
  t.AddGrossPay(Amount(f.gross));
  t.AddNetPay(Amount(f.net));
  t.AddSocialSecurityWages(Amount(f.gross));
  t.AddSocialSecurityLiability(Amount(f.social_security));
  t.AddMedicareWages(Amount(f.gross));
  t.AddMedicareLiability(Amount(f.medicare));
  t.AddFederalWages(Amount(f.gross));
  t.AddFederalWithholding(Amount(f.withholding));
  t.AddTaxableFUTAWages(Amount(std::min(f.gross, 700000LL)));
  t.AddTotalFUTAWages(Amount(f.gross));
  t.AddFUTALiability(Amount(f.futa));
  t.AddEIC(Amount(0));
  t.AddSocialSecurityTips(Amount(0));
  t.AddSocialSecurityWagesCompany(Amount(f.gross));
  return t;
}

PFORMINFO::CTaxItemTotalsType TaxItemTotals(long long wages, long long tax_table, double rate) {
  PFORMINFO::CTaxItemTotalsType t;
  t.AddTotalWagesAndTips(Amount(wages));
  t.AddTaxableWagesAndTips(Amount(wages));
  // Rounds to the nearest cent, where Percent cuts off: a gross of 924690 at 0.12 is 110962.8, so
  // this writes 110963 while the federal withholding is 110962. Read prints the sum of these tax
  // amounts but does not compare it with the withholding.
  t.AddTaxAmount(Amount(std::llround(static_cast<double>(wages) * rate)));
  t.AddTaxRate(CSchemaDecimal(rate));
  t.AddPeriodBeginDate(CSchemaString(kPeriodBegin));
  t.AddPeriodEndDate(CSchemaString(kPeriodEnd));
  t.AddTaxTableID(CSchemaLong(tax_table));
  return t;
}

PFORMINFO::CW2TotalsType W2Totals(long long code, long long cents) {
  PFORMINFO::CW2TotalsType t;
  t.AddCode(CSchemaLong(code));
  t.AddAmount(Amount(cents));
  t.AddPeriodBeginDate(CSchemaString(kPeriodBegin));
  t.AddPeriodEndDate(CSchemaString(kPeriodEnd));
  return t;
}

PFORMINFO::CComplianceItemSettingType ComplianceSetting(const char* name, const char* value) {
  PFORMINFO::CComplianceItemSettingType s;
  s.AddState(CSchemaString("CA"));
  s.AddDomain(CSchemaString("Withholding"));
  s.AddName(CSchemaString(name));
  s.AddValue(CSchemaString(value));
  return s;
}

// Read prints FormID and the two dates from this section. The dates are the constants that the
// totals records use, so the form and its records cover the same quarter.
PFORMINFO::CFormInfoType FormSection() {
  PFORMINFO::CFormInfoType form;
  form.AddExportDataVersion(CSchemaString("3.0"));
  form.AddLedraVersion(CSchemaString("2.1"));
  form.AddFormSetID(CSchemaString("941"));
  form.AddFormID(CSchemaString("941"));
  form.AddFormDesc(CSchemaString("Employer's Quarterly Federal Tax Return"));
  form.AddFormFilingPeriod(CSchemaString("Q4 2026"));
  form.AddTotalsBreakoutBy(CSchemaString("Quarter"));
  form.AddBeginDate(CSchemaString(kPeriodBegin));
  form.AddEndDate(CSchemaString(kPeriodEnd));
  form.AddEFYes(CSchemaBoolean(true));
  form.AddExcludeWageDetail(CSchemaBoolean(false));
  return form;
}

// The company, in the schema's order, with its totals over all employees.
PFORMINFO::CCompanyInfoType CompanySection(int employees, const Federal& total) {
  PFORMINFO::CCompanyInfoType company;
  // PutInSchemaOrder is not called in this program, so the order of the Add... calls is what keeps
  // the children in place. A new child belongs at its schema position, not at the end.
  company.AddCompanyName(CSchemaString("Wagemill Sample Works"));
  company.AddLegalName(CSchemaString("Wagemill Sample Works LLC"));
  company.AddEmployerID(PFORMINFO::CEINType("123456789"));
  company.AddCompanyGUID(CSchemaString("6f1c2a3e-7b7d-4c1e-9a55-2d5f0c8e4b10"));
  company.AddOSPW2Count(CSchemaLong(0));
  company.AddLegalAddressLine1(CSchemaString("1 Mill Road"));
  company.AddLegalCity(CSchemaString("Sacramento"));
  company.AddLegalState(PFORMINFO::CState50Type("CA"));
  company.AddLegalZip(CSchemaString("95814"));
  company.AddPhoneNumber(CSchemaString("916-555-0100"));
  company.AddContactName(CSchemaString("Pat Payroll"));
  company.AddNumberOfEmployees(CSchemaLong(employees));
  PFORMINFO::COverpaymentPreferenceInfoType overpayment;
  overpayment.AddPreference(PFORMINFO::COverpaymentPreferenceType("Refund"));
  overpayment.AddThreshold(Amount(100));
  company.AddOverpaymentPreferenceInfo(overpayment);
  company.AddFWTDepositFrequency(PFORMINFO::CDepositorType("Monthly"));
  // These table numbers tie the records together: TaxItemTotals carries 1 with the rate 0.12 and 2
  // with 0.006, the payment below refers to 1, and the worked records of company and employees
  // refer to 2.
  const struct {
    long long table;
    const char* name;
  } kTaxItems[] = {{1, "Federal Withholding"}, {2, "FUTA"}};
  for (const auto& item : kTaxItems) {
    PFORMINFO::CTaxItemInfoType info;
    info.AddTaxTableID(CSchemaLong(item.table));
    info.AddTaxItemName(CSchemaString(item.name));
    info.AddElectronicPayer(CSchemaBoolean(true));
    info.AddState(PFORMINFO::CState50Type("US"));
    company.AddTaxItemInfo(info);
  }
  PFORMINFO::CFederalTotalsType federal = FederalTotals(total);
  company.AddFederalTotals(federal);
  PFORMINFO::CW2TotalsType w2 = W2Totals(12, 0);
  company.AddW2Totals(w2);
  PFORMINFO::CTaxItemTotalsType futa = TaxItemTotals(total.gross, 2, 0.006);
  company.AddTaxItemTotals(futa);
  PFORMINFO::CPaymentInfoType payment;
  // A single payment covers the withholding of all employees for the whole quarter, hence table 1.
  payment.AddAmount(Amount(total.withholding));
  payment.AddPaymentDate(CSchemaString("2027-01-15"));
  payment.AddPeriodBeginDate(CSchemaString(kPeriodBegin));
  payment.AddPeriodEndDate(CSchemaString(kPeriodEnd));
  payment.AddTaxTableID(CSchemaLong(1));
  company.AddPaymentInfo(payment);
  PFORMINFO::CEmpsWorkedType worked;
  worked.AddTestDate(CSchemaString("2026-11-12"));
  worked.AddNumEmps(CSchemaLong(employees));
  worked.AddTaxTableID(CSchemaLong(2));
  company.AddEmpsWorked(worked);
  PFORMINFO::CEmpSummaryType summary;
  summary.AddEmployeeID(CSchemaString("E000000"));
  summary.AddEmployeeType(PFORMINFO::CEmployeeTypeType("Regular"));
  company.AddEmpSummary(summary);
  company.AddEntityType(CSchemaString("LLC"));
  company.AddFederalReturnType(CSchemaString("941"));
  PFORMINFO::CComplianceItemSettingType setting = ComplianceSetting("SupplementalRate", "6.6");
  company.AddComplianceItemSetting(setting);
  return company;
}

PFORMINFO::CEmployeeInfoType EmployeeSection(int i) {
  // Computed again from the index, not passed in, and equal to what Write added to the company's
  // total because EmployeeFederal depends on nothing else.
  const Federal f = EmployeeFederal(i);
  const std::string id = std::to_string(i);
  PFORMINFO::CEmployeeInfoType e;
  e.AddEmployeeListNumber(CSchemaString(id));
  e.AddHireDate(CSchemaString("2020-01-06"));
  e.AddIsSeasonal(CSchemaBoolean(i % 10 == 0));
  e.AddNumberOfExemptions(CSchemaLong(i % 4));
  e.AddStateLived(PFORMINFO::CState50Type("CA"));
  e.AddStateWorked(PFORMINFO::CState50Type("CA"));
  e.AddGender(PFORMINFO::CGenderType(i % 2 ? "F" : "M"));
  // House numbers run from 100 to 999 and start over at employee 900.
  e.AddAddressLine1(CSchemaString(std::to_string(100 + i % 900) + " Elm Street"));
  e.AddCity(CSchemaString("Sacramento"));
  e.AddZipCode(CSchemaString("95814"));
  e.AddTotalGrossPay(Amount(f.gross));
  PFORMINFO::CWorkedInfoType worked;
  worked.AddWorked(CSchemaBoolean(true));
  worked.AddTaxTableID(CSchemaLong(2));
  worked.AddTestDate(CSchemaString("2026-11-12"));
  e.AddWorkedInfo(worked);
  // Adding 1000000 and dropping the leading 1 pads the index to six digits: 42 becomes 1000042,
  // then E000042. The ids are distinct up to index 999999. Employee 0 gets E000000, the id named
  // in the company's EmpSummary.
  e.AddEmployeeID(CSchemaString("E" + std::to_string(1000000 + i).substr(1)));
  e.AddEmployeeType(PFORMINFO::CEmployeeTypeType("Regular"));
  PFORMINFO::CFederalTotalsType federal = FederalTotals(f);
  e.AddFederalTotals(federal);
  e.AddFirstName(CSchemaString("Given" + id));
  e.AddHasPensionPlan(CSchemaBoolean(i % 3 == 0));
  e.AddIsStatutory(CSchemaBoolean(false));
  e.AddLastName(CSchemaString("Family" + id));
  // The offset gives nine digits from the first employee on: index 7 becomes 500000007.
  e.AddSSN(CSchemaString(std::to_string(500000000 + i)));
  e.AddState(PFORMINFO::CState50Type("CA"));
  PFORMINFO::CTaxItemTotalsType withholding = TaxItemTotals(f.gross, 1, 0.12);
  // Takes the capped wages, so the tax is 700000 * 0.006 = 4200, the same as the employee's FUTA
  // liability.
  PFORMINFO::CTaxItemTotalsType futa = TaxItemTotals(std::min(f.gross, 700000LL), 2, 0.006);
  e.AddTaxItemTotals(withholding);
  e.AddTaxItemTotals(futa);
  PFORMINFO::CW2TotalsType w2 = W2Totals(12, 0);
  e.AddW2Totals(w2);
  return e;
}

PFORMINFO::CPaidPreparerInfoType PreparerSection() {
  PFORMINFO::CPaidPreparerInfoType p;
  p.AddSignature(CSchemaString("R. Preparer"));
  p.AddDate(CSchemaString("2027-01-20"));
  p.AddPrintedName(CSchemaString("Robin Preparer"));
  p.AddFEIN(PFORMINFO::CEINType("987654321"));
  p.AddAddress1(CSchemaString("9 Ledger Lane"));
  p.AddZip(CSchemaString("95815"));
  p.AddFirmName(CSchemaString("Preparer & Co."));
  // Account number, routing number, type. The numbers are kept as text because their leading zeros
  // would be lost in an integer.
  const char* const kAccounts[][3] = {{"000123456789", "121000358", "Checking"},
                                      {"000987654321", "026009593", "Savings"}};
  for (const auto& account : kAccounts) {
    PFORMINFO::CBankInfoType bank;
    bank.AddAccountNumber(CSchemaString(account[0]));
    bank.AddRoutingNumber(CSchemaString(account[1]));
    bank.AddAccountType(CSchemaString(account[2]));
    p.AddBankInfo(bank);
  }
  p.AddPaidPrepUse(CSchemaBoolean(true));
  p.AddCity(CSchemaString("Sacramento"));
  p.AddState(PFORMINFO::CState50Type("CA"));
  return p;
}

void Write(int employees, const CString& path) {
  // The company's section comes before the employees in the form and needs their totals, so they
  // are summed in a pass of their own before any element is built.
  Federal total;
  for (int i = 0; i < employees; ++i) total.Add(EmployeeFederal(i));

  PFORMINFO::CPayrollFormInfoDoc doc;
  // A document built from scratch has to be given its root element's name before Save; the one
  // that Read loads brings its own.
  doc.SetRootElementName(PFORMINFO::kNamespaceURI, PFORMINFO::kRootElementName);
  doc.SetSchemaLocation("PayrollFormInfo.xsd");
  PFORMINFO::CPayrollFormInfoType root;
  PFORMINFO::CFormInfoType form = FormSection();
  root.AddFormInfo(form);
  PFORMINFO::CCompanyInfoType company = CompanySection(employees, total);
  root.AddCompanyInfo(company);
  for (int i = 0; i < employees; ++i) {
    PFORMINFO::CEmployeeInfoType employee = EmployeeSection(i);
    root.AddEmployeeInfo(employee);
  }
  PFORMINFO::CPaidPreparerInfoType preparer = PreparerSection();
  root.AddPaidPreparerInfo(preparer);
  doc.Save(path, root);
}

// Must read the elements that FederalTotals filled from the same fields. Social security, for
// instance, comes from the liability, since the wages element holds the gross. An amount that is
// no exact count of cents throws from GetCents and ends the run in main.
Federal ReadFederal(PFORMINFO::CFederalTotalsType totals) {
  Federal f;
  f.gross = totals.GetGrossPay().GetCents();
  f.net = totals.GetNetPay().GetCents();
  f.social_security = totals.GetSocialSecurityLiability().GetCents();
  f.medicare = totals.GetMedicareLiability().GetCents();
  f.withholding = totals.GetFederalWithholding().GetCents();
  f.futa = totals.GetFUTALiability().GetCents();
  return f;
}

// Compares the cents themselves, so the mark does not depend on how the two amounts are formatted.
void PrintRow(const char* what, long long employees, long long company) {
  std::printf("  %-24s %16s %16s%s\n", what, Money(employees).c_str(), Money(company).c_str(),
              employees == company ? "" : "  differs");
}

// Returns false when the employees' federal totals do not add up to the company's.
bool Read(const CString& path) {
  PFORMINFO::CPayrollFormInfoDoc doc;
  PFORMINFO::CPayrollFormInfoType root(doc.Load(path));
  PFORMINFO::CFormInfoType form = root.GetFormInfo();
  PFORMINFO::CCompanyInfoType company = root.GetCompanyInfo();
  // printf needs plain char pointers. The temporary CString objects live until the end of the
  // whole statement, so their c_str() stays valid during the call; stored in a variable
  // beforehand, the pointer would dangle.
  std::printf("form             %s, %s to %s\n", CString(form.GetFormID()).c_str(),
              CString(form.GetBeginDate()).c_str(), CString(form.GetEndDate()).c_str());
  std::printf("company          %s, EIN %s\n", CString(company.GetCompanyName()).c_str(),
              CString(company.GetEmployerID()).c_str());

  // Every employee and every one of its totals.
  Federal sum;
  // These run across all employees, while k starts over for each one. With the two tax items that
  // EmployeeSection adds, 1000 employees give 2000.
  long long tax_item_totals = 0, w2_totals = 0, tax_amount = 0;
  const int employees = root.GetEmployeeInfoCount();
  for (int i = 0; i < employees; ++i) {
    PFORMINFO::CEmployeeInfoType employee = root.GetEmployeeInfoAt(i);
    // Sums however many records an employee has, none included, though Write adds one each.
    for (int k = 0; k < employee.GetFederalTotalsCount(); ++k) {
      sum.Add(ReadFederal(employee.GetFederalTotalsAt(k)));
    }
    for (int k = 0; k < employee.GetTaxItemTotalsCount(); ++k, ++tax_item_totals) {
      tax_amount += employee.GetTaxItemTotalsAt(k).GetTaxAmount().GetCents();
    }
    w2_totals += employee.GetW2TotalsCount();
  }
  std::printf("employees        %d (%lld tax-item totals, %lld W-2 totals, tax %s)\n", employees,
              tax_item_totals, w2_totals, Money(tax_amount).c_str());
  // The preparer is treated as optional: asking for a missing child throws, so its presence is
  // tested first.
  if (root.HasPaidPreparerInfo()) {
    PFORMINFO::CPaidPreparerInfoType preparer = root.GetPaidPreparerInfo();
    std::printf("paid preparer    %s, %d bank accounts\n", CString(preparer.GetFirmName()).c_str(),
                preparer.GetBankInfoCount());
  }

  // Added up record by record like the employees' side, so a company with several totals records
  // is still compared as a whole.
  Federal own;
  for (int k = 0; k < company.GetFederalTotalsCount(); ++k) {
    own.Add(ReadFederal(company.GetFederalTotalsAt(k)));
  }
  std::printf("federal totals   %16s %16s\n", "employees", "company");
  PrintRow("gross pay", sum.gross, own.gross);
  PrintRow("net pay", sum.net, own.net);
  PrintRow("social security", sum.social_security, own.social_security);
  PrintRow("medicare", sum.medicare, own.medicare);
  PrintRow("federal withholding", sum.withholding, own.withholding);
  PrintRow("FUTA liability", sum.futa, own.futa);
  // Plain equality is right here because these are integers; with doubles, the order of the
  // additions alone could make equal sums differ.
  const bool balanced =
      sum.gross == own.gross && sum.net == own.net && sum.social_security == own.social_security &&
      sum.medicare == own.medicare && sum.withholding == own.withholding && sum.futa == own.futa;
  std::printf("%s\n", balanced ? "employees' totals match the company's"
                               : "employees' totals DIFFER from the company's");
  return balanced;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that does not start with a number, which then counts as a form without
  // employees.
  const int employees = argc > 1 ? std::atoi(argv[1]) : 1000;
  const CString path = argc > 2 ? argv[2] : "payroll.xml";
  // Zero is accepted: the company's totals are then all 0, as are the sums in Read, and the two
  // match.
  if (employees < 0) {
    std::fprintf(stderr, "usage: %s [employees] [file]\n", argv[0]);
    return 2;
  }
  try {
    auto start = std::chrono::steady_clock::now();
    std::printf("Writing a form of %d employees to %s ...\n", employees, path.c_str());
    Write(employees, path);
    std::printf("  saved in %.2f s\n", Seconds(start));
    // Restarted so that the second time covers loading and summing only, not the save.
    start = std::chrono::steady_clock::now();
    std::printf("Loading %s ...\n", path.c_str());
    const bool balanced = Read(path);
    std::printf("  read in %.2f s\n", Seconds(start));
    // Status 1 means that the totals differ or that an exception was caught; only the second also
    // prints to stderr. Status 2 is kept for a negative count.
    return balanced ? 0 : 1;
  } catch (const nexloS::CXmlException& e) {
    std::fprintf(stderr, "error: %s\n", e.GetMessage().c_str());
  } catch (const nexloS::_com_error& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
  } catch (const std::logic_error& e) {
    // An amount that is no exact count of cents (std::invalid_argument, std::out_of_range).
    std::fprintf(stderr, "error: %s\n", e.what());
  }
  // Reached only after one of the handlers, as the try block returns by itself.
  return 1;
}
