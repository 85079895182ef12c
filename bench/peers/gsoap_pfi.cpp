// gSOAP's data binding for PayrollFormInfo: classes generated from schemas/PayrollFormInfo.xsd
// by wsdl2h -g and soapcpp2 -0, in the build folder. xs:decimal maps to std::string (wsdl2h's
// default), so amounts are text both ways. Reads with soap_read__pfi__PayrollFormInfo from a
// file descriptor; writes by filling the objects and soap_write__pfi__PayrollFormInfo.
#include <fcntl.h>

#include "common.h"
#include "pfi.nsmap"
#include "soappfiH.h"

namespace {

using namespace peers;

// The object comes from ctx, which owns it, so no caller deletes it. Build uses this for the
// company's totals and for each employee's. The amounts are written through a table of member
// addresses: f[0] ends up in GrossPay, f[1] in NetPay and f[13] in SocialSecurityWagesCompany.
pfi__FederalTotalsType* NewFederal(soap* ctx, const Federal& f) {
  pfi__FederalTotalsType* t = soap_new_pfi__FederalTotalsType(ctx);
  t->PeriodBeginDate = kPeriodBegin;
  t->PeriodEndDate = kPeriodEnd;
  // The order here is the index order of Federal, and main lists the members in the same order
  // when it reads. Swapping two lines in one table only would put amounts under the wrong names.
  // If kFederalAmounts grew without a new entry, the last pointers would be null and the loop
  // below would write through them.
  std::string* const amounts[kFederalAmounts] = {&t->GrossPay,
                                                 &t->NetPay,
                                                 &t->SocialSecurityWages,
                                                 &t->SocialSecurityLiability,
                                                 &t->MedicareWages,
                                                 &t->MedicareLiability,
                                                 &t->FederalWages,
                                                 &t->FederalWithholding,
                                                 &t->TaxableFUTAWages,
                                                 &t->TotalFUTAWages,
                                                 &t->FUTALiability,
                                                 &t->EIC,
                                                 &t->SocialSecurityTips,
                                                 &t->SocialSecurityWagesCompany};
  for (int k = 0; k < kFederalAmounts; ++k) *amounts[k] = Money(f[k]);
  return t;
}

// Every object of the tree is allocated in ctx, so the returned root and all it points to stay
// valid only as long as the context keeps them. main hands the root straight to the gSOAP writer
// on the same context.
pfi__PayrollFormInfoType* Build(soap* ctx, long n) {
  pfi__PayrollFormInfoType* root = soap_new_pfi__PayrollFormInfoType(ctx);
  pfi__FormInfoType* form = root->FormInfo = soap_new_pfi__FormInfoType(ctx);
  form->ExportDataVersion = "3.0";
  form->LedraVersion = "2.1";
  form->FormSetID = "941";
  form->FormID = "941";
  form->FormDesc = "Employer's Quarterly Federal Tax Return";
  form->FormFilingPeriod = "Q4 2026";
  form->TotalsBreakoutBy = "Quarter";
  form->BeginDate = kPeriodBegin;
  form->EndDate = kPeriodEnd;
  form->EFYes = true;
  pfi__CompanyInfoType* company = root->CompanyInfo = soap_new_pfi__CompanyInfoType(ctx);
  company->CompanyName = "Wagemill Sample Works";
  company->EmployerID = kEIN;
  company->CompanyGUID = "6f1c2a3e-7b7d-4c1e-9a55-2d5f0c8e4b10";
  company->NumberOfEmployees = n;
  // The company's totals are the figures of employee 0, not a sum over all employees, and they are
  // written even when n is 0.
  company->FederalTotals.push_back(NewFederal(ctx, EmployeeFederal(0)));
  // This avoids regrowing the pointer vector while it is filled. n must not be negative, since the
  // cast would turn it into a huge size.
  root->EmployeeInfo.reserve(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    char employee_id[16];
    // The number is padded to at least six digits and never cut to six: 42 gives "E000042" and
    // 1234567 gives "E1234567". The 16 bytes hold the E, up to 14 digits and the terminating zero.
    std::snprintf(employee_id, sizeof employee_id, "E%06ld", i);
    pfi__EmployeeInfoType* e = soap_new_pfi__EmployeeInfoType(ctx);
    e->EmployeeListNumber = id;
    // The count cycles through 0, 1, 2 and 3, so employee 5 gets 1.
    e->NumberOfExemptions = i % 4;
    // Element 0 is the entry that NewFederal stores as GrossPay, so both fields draw on the same
    // figure.
    e->TotalGrossPay = Money(EmployeeFederal(i)[0]);
    e->EmployeeID = employee_id;
    e->EmployeeType = "Regular";
    e->FederalTotals.push_back(NewFederal(ctx, EmployeeFederal(i)));
    e->FirstName = "Given" + id;
    // This is true for employees 0, 3, 6 and so on.
    e->HasPensionPlan = i % 3 == 0;
    e->IsStatutory = false;
    e->LastName = "Family" + id;
    e->SSN = EmployeeSSN(i);
    for (int k = 0; k < kTaxItems; ++k) {
      const TaxItem t = EmployeeTaxItem(i, k);
      pfi__TaxItemTotalsType* x = soap_new_pfi__TaxItemTotalsType(ctx);
      x->TotalWagesAndTips = Money(t.wages);
      x->TaxableWagesAndTips = Money(t.wages);
      x->TaxAmount = Money(t.tax);
      // TaxRate is a pointer, gSOAP's form for an optional element. Left null, it would be omitted
      // from the output, so it needs a string of its own, also allocated in ctx.
      x->TaxRate = soap_new_std__string(ctx);
      *x->TaxRate = t.rate_text;
      x->PeriodBeginDate = kPeriodBegin;
      x->PeriodEndDate = kPeriodEnd;
      x->TaxTableID = t.table;
      e->TaxItemTotals.push_back(x);
    }
    pfi__W2TotalsType* w = soap_new_pfi__W2TotalsType(ctx);
    // Each employee gets exactly one W2Totals with the same fixed values; only the employee number
    // makes the records differ elsewhere.
    w->Code = 12;
    w->Amount = "0.00";
    w->PeriodBeginDate = kPeriodBegin;
    w->PeriodEndDate = kPeriodEnd;
    e->W2Totals.push_back(w);
    root->EmployeeInfo.push_back(e);
  }
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = ParseArgs(argc, argv, false, true);
  Probe p;
  // Tree XML without id-refs; output buffered (gSOAP's default writes once per tag).
  soap* ctx = soap_new2(SOAP_C_UTFSTRING | SOAP_XML_TREE,
                        SOAP_C_UTFSTRING | SOAP_XML_TREE | SOAP_IO_BUFFER);
  ctx->maxoccurs = 1L << 30;  // gSOAP refuses more than 100,000 repeats of an element by default
  soap_set_namespaces(ctx, namespaces);
  if (a.write) {
    pfi__PayrollFormInfoType* root = Build(ctx, a.n);
    // O_TRUNC drops the contents of an earlier run, so a shorter document leaves no old tail
    // behind.
    ctx->sendfd = open(a.file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (ctx->sendfd < 0) Fail("cannot write");
    if (soap_write__pfi__PayrollFormInfo(ctx, root) != SOAP_OK) Fail("soap_write failed");
    // A delayed write error may show up only at close, so its result counts as part of the write.
    // SyncWritten then gets the path, because the descriptor is gone.
    if (close(ctx->sendfd) != 0) Fail("cannot write");
    SyncWritten(a.file);
    ReportWrite(p);
  }
  ctx->recvfd = open(a.file, O_RDONLY);
  if (ctx->recvfd < 0) Fail("cannot open");
  pfi__PayrollFormInfoType* root = soap_new_pfi__PayrollFormInfoType(ctx);
  if (soap_read__pfi__PayrollFormInfo(ctx, root) != SOAP_OK) {
    // The fault details are kept in ctx, so they are printed before Fail.
    soap_print_fault(ctx, stderr);
    Fail("soap_read failed");
  }
  Checksum c;
  for (const pfi__EmployeeInfoType* e : root->EmployeeInfo) {
    c.Record();
    c.Text(e->SSN);
    for (const pfi__FederalTotalsType* t : e->FederalTotals) {
      // Going through named members feeds the amounts in Federal's index order, whatever order the
      // elements had in the file.
      const std::string* const amounts[kFederalAmounts] = {&t->GrossPay,
                                                           &t->NetPay,
                                                           &t->SocialSecurityWages,
                                                           &t->SocialSecurityLiability,
                                                           &t->MedicareWages,
                                                           &t->MedicareLiability,
                                                           &t->FederalWages,
                                                           &t->FederalWithholding,
                                                           &t->TaxableFUTAWages,
                                                           &t->TotalFUTAWages,
                                                           &t->FUTALiability,
                                                           &t->EIC,
                                                           &t->SocialSecurityTips,
                                                           &t->SocialSecurityWagesCompany};
      for (const std::string* amount : amounts) c.Number(Cents(amount->c_str()));
    }
    // Of each tax item only TaxAmount is summed, although gSOAP has bound all its fields.
    for (const pfi__TaxItemTotalsType* t : e->TaxItemTotals) c.Number(Cents(t->TaxAmount.c_str()));
  }
  ReportRead(p, c);
}
