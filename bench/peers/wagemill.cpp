// Wagemill's typed classes, used as the README and the examples show: Load, then the index loop
// over GetW2MemberCount / GetW2MemberAt (GetEmployeeInfoCount / GetEmployeeInfoAt) reading each
// value through its value class; writing with default-constructed objects and Add..., saved by
// the document (a temporary file, fsync, rename).
#include <wagemill/wagemill.h>

#include "common.h"

namespace {

using namespace peers;
using nexloS::CSchemaBoolean;
using nexloS::CSchemaDecimal;
using nexloS::CSchemaLong;
using nexloS::CSchemaString;
using nexloS::CString;
using PFORMINFO::CAmountType;

// Each part is filled completely before it is added to its parent, and the finished batch goes to
// doc only in the call to Save.
void WriteW2(long n, const char* file) {
  W2BATCH::CW2BatchDoc doc;
  // The document is told the root's namespace and name here; batch is never given them in this
  // function.
  doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
  W2BATCH::CW2BatchType batch;
  batch.AddVersion(CSchemaString("1.0"));
  W2BATCH::CW3FormType form;
  form.AddEIN(W2BATCH::CEINType(kEIN));
  form.AddOtherEIN(W2BATCH::CEINType(kOtherEIN));
  // The tax period end goes through a date class, whereas WritePfi passes its dates as
  // CSchemaString.
  form.AddTaxPeriodEnd(nexloS::CSchemaDate(CString(kTaxPeriodEnd)));
  form.AddKindOfPayer(W2BATCH::CKindOfPayerType("R"));
  form.AddFinalReturnInd(CSchemaBoolean(false));
  batch.AddW3Form(form);
  for (long i = 0; i < n; ++i) {
    // A fresh object for each turn starts without the SSN and RecNum added for the previous
    // member.
    W2BATCH::CW2MemberType member;
    member.AddSSN(W2BATCH::CSSNType(MemberSSN(i)));
    member.AddRecNum(nexloS::CSchemaUnsignedInt(MemberRecNum(i)));
    batch.AddW2Member(member);
  }
  doc.Save(file, batch);
}

// Cents go through MoneyValue into the type the amount fields take. All amounts written by
// WritePfi pass through here, even the zero in W2Totals.
CAmountType Amount(long long cents) { return CAmountType(MoneyValue(cents)); }

// Each amount has its own Add method, so the index is written out by hand in place of a loop. The
// order must match the reading side in main: f[0] is gross pay, f[7] federal withholding and f[13]
// the company's social security wages.
PFORMINFO::CFederalTotalsType FederalTotals(const Federal& f) {
  PFORMINFO::CFederalTotalsType t;
  t.AddPeriodBeginDate(CSchemaString(kPeriodBegin));
  t.AddPeriodEndDate(CSchemaString(kPeriodEnd));
  t.AddGrossPay(Amount(f[0]));
  t.AddNetPay(Amount(f[1]));
  t.AddSocialSecurityWages(Amount(f[2]));
  t.AddSocialSecurityLiability(Amount(f[3]));
  t.AddMedicareWages(Amount(f[4]));
  t.AddMedicareLiability(Amount(f[5]));
  t.AddFederalWages(Amount(f[6]));
  t.AddFederalWithholding(Amount(f[7]));
  t.AddTaxableFUTAWages(Amount(f[8]));
  t.AddTotalFUTAWages(Amount(f[9]));
  t.AddFUTALiability(Amount(f[10]));
  t.AddEIC(Amount(f[11]));
  t.AddSocialSecurityTips(Amount(f[12]));
  t.AddSocialSecurityWagesCompany(Amount(f[13]));
  return t;
}

// The tree is built from the inside out: tax items and totals go into an employee, and the
// employee into root. The whole document is therefore in memory before Save writes it.
void WritePfi(long n, const char* file) {
  PFORMINFO::CPayrollFormInfoDoc doc;
  doc.SetRootElementName(PFORMINFO::kNamespaceURI, PFORMINFO::kRootElementName);
  PFORMINFO::CPayrollFormInfoType root;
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
  root.AddFormInfo(form);
  PFORMINFO::CCompanyInfoType company;
  company.AddCompanyName(CSchemaString("Wagemill Sample Works"));
  company.AddEmployerID(PFORMINFO::CEINType(kEIN));
  company.AddCompanyGUID(CSchemaString("6f1c2a3e-7b7d-4c1e-9a55-2d5f0c8e4b10"));
  company.AddNumberOfEmployees(CSchemaLong(n));
  // The company's figures are those of employee 0, so they do not grow with n.
  PFORMINFO::CFederalTotalsType company_federal = FederalTotals(EmployeeFederal(0));
  company.AddFederalTotals(company_federal);
  root.AddCompanyInfo(company);
  for (long i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    char employee_id[16];
    // Zeros fill the number up to six digits, and longer numbers are kept whole: 12 gives
    // "E000012".
    std::snprintf(employee_id, sizeof employee_id, "E%06ld", i);
    PFORMINFO::CEmployeeInfoType e;
    e.AddEmployeeListNumber(CSchemaString(id));
    // The value repeats every four employees, from 0 to 3.
    e.AddNumberOfExemptions(CSchemaLong(i % 4));
    e.AddTotalGrossPay(Amount(EmployeeFederal(i)[0]));
    e.AddEmployeeID(CSchemaString(employee_id));
    // The employee type has a class of its own, unlike the plain strings around it.
    e.AddEmployeeType(PFORMINFO::CEmployeeTypeType("Regular"));
    PFORMINFO::CFederalTotalsType federal = FederalTotals(EmployeeFederal(i));
    e.AddFederalTotals(federal);
    e.AddFirstName(CSchemaString("Given" + id));
    // True whenever the employee number is divisible by three, so 0 and 3 have a plan while 1 and
    // 2 do not.
    e.AddHasPensionPlan(CSchemaBoolean(i % 3 == 0));
    e.AddIsStatutory(CSchemaBoolean(false));
    e.AddLastName(CSchemaString("Family" + id));
    e.AddSSN(CSchemaString(EmployeeSSN(i)));
    for (int k = 0; k < kTaxItems; ++k) {
      const TaxItem t = EmployeeTaxItem(i, k);
      // This object is made anew for each k, so no tax item carries values from the one before.
      PFORMINFO::CTaxItemTotalsType x;
      x.AddTotalWagesAndTips(Amount(t.wages));
      x.AddTaxableWagesAndTips(Amount(t.wages));
      x.AddTaxAmount(Amount(t.tax));
      // The rate is passed as a number, t.rate, and the decimal class produces its text. The other
      // writers put out t.rate_text as it stands.
      x.AddTaxRate(CSchemaDecimal(t.rate));
      x.AddPeriodBeginDate(CSchemaString(kPeriodBegin));
      x.AddPeriodEndDate(CSchemaString(kPeriodEnd));
      x.AddTaxTableID(CSchemaLong(t.table));
      e.AddTaxItemTotals(x);
    }
    // Every employee gets one of these with identical contents.
    PFORMINFO::CW2TotalsType w;
    w.AddCode(CSchemaLong(12));
    w.AddAmount(Amount(0));
    w.AddPeriodBeginDate(CSchemaString(kPeriodBegin));
    w.AddPeriodEndDate(CSchemaString(kPeriodEnd));
    e.AddW2Totals(w);
    root.AddEmployeeInfo(e);
  }
  doc.Save(file, root);
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = ParseArgs(argc, argv, true, true);
  // The library reports errors by throwing. Loading, saving and reading values all happen inside
  // this block, so a failure in any of them ends in one of the two handlers below.
  try {
    Probe p;
    if (a.write) {
      if (a.w2) {
        WriteW2(a.n, a.file);
      } else {
        WritePfi(a.n, a.file);
      }
      ReportWrite(p);
    }
    // Both vocabularies share this checksum, but a run feeds it from only one of them, chosen by
    // a.w2.
    Checksum c;
    if (a.w2) {
      // Kept alive until the report, so that the peak memory includes the loaded document.
      W2BATCH::CW2BatchDoc doc;
      // batch is built from what Load returns, and doc is declared first, so doc outlives it.
      W2BATCH::CW2BatchType batch(doc.Load(a.file));
      // The conversion to CString turns the typed value into the text that the checksum takes.
      c.Text(CString(batch.GetW3Form().GetEIN()));
      for (int i = 0; i < batch.GetW2MemberCount(); ++i) {
        auto m = batch.GetW2MemberAt(i);
        c.Record();
        c.Text(CString(m.GetSSN()));
        // The value class is first converted to unsigned long and only then widened to the signed
        // type that Number is given.
        c.Number(static_cast<long long>(static_cast<unsigned long>(m.GetRecNum())));
      }
      // Nothing returns after this call, so the path relies on ReportRead not coming back;
      // otherwise the code below would load the same file as PayrollFormInfo.
      ReportRead(p, c);
    }
    // Declared outside the loop and before root, the document stays loaded until the report at the
    // end.
    PFORMINFO::CPayrollFormInfoDoc doc;
    PFORMINFO::CPayrollFormInfoType root(doc.Load(a.file));
    for (int i = 0; i < root.GetEmployeeInfoCount(); ++i) {
      PFORMINFO::CEmployeeInfoType e = root.GetEmployeeInfoAt(i);
      c.Record();
      c.Text(CString(e.GetSSN()));
      // An employee may have several FederalTotals, or none, in which case only the record, the
      // SSN and any tax amounts are summed.
      for (int k = 0; k < e.GetFederalTotalsCount(); ++k) {
        PFORMINFO::CFederalTotalsType t = e.GetFederalTotalsAt(k);
        // The amounts arrive as double, so Cents is given a binary number here and not text as in
        // the other readers. A value such as 12.34 has no exact double. The getters follow the
        // index order used in FederalTotals, which keeps the checksum's order.
        c.Number(Cents(static_cast<double>(t.GetGrossPay())));
        c.Number(Cents(static_cast<double>(t.GetNetPay())));
        c.Number(Cents(static_cast<double>(t.GetSocialSecurityWages())));
        c.Number(Cents(static_cast<double>(t.GetSocialSecurityLiability())));
        c.Number(Cents(static_cast<double>(t.GetMedicareWages())));
        c.Number(Cents(static_cast<double>(t.GetMedicareLiability())));
        c.Number(Cents(static_cast<double>(t.GetFederalWages())));
        c.Number(Cents(static_cast<double>(t.GetFederalWithholding())));
        c.Number(Cents(static_cast<double>(t.GetTaxableFUTAWages())));
        c.Number(Cents(static_cast<double>(t.GetTotalFUTAWages())));
        c.Number(Cents(static_cast<double>(t.GetFUTALiability())));
        c.Number(Cents(static_cast<double>(t.GetEIC())));
        c.Number(Cents(static_cast<double>(t.GetSocialSecurityTips())));
        c.Number(Cents(static_cast<double>(t.GetSocialSecurityWagesCompany())));
      }
      // Tax amounts come after all the federal amounts of the same employee, as in the other
      // readers.
      for (int k = 0; k < e.GetTaxItemTotalsCount(); ++k)
        c.Number(Cents(static_cast<double>(e.GetTaxItemTotalsAt(k).GetTaxAmount())));
    }
    ReportRead(p, c);
  } catch (const nexloS::CXmlException& e) {
    // The two exception types carry their text in different methods, which is why each has its own
    // handler.
    Fail(e.GetMessage());
  } catch (const nexloS::_com_error& e) {
    Fail(e.what());
  }
}
