// CodeSynthesis XSD's C++/Tree mapping for PayrollFormInfo, generated from
// schemas/PayrollFormInfo.xsd by xsdcxx cxx-tree (with serialization) in the build folder.
// xs:decimal maps to double. Reads with the generated PayrollFormInfo() parsing function,
// flags::dont_validate (Xerces-C++ DOM first, then the tree from it); writes by constructing the
// objects and the serializing PayrollFormInfo().
#include <fstream>

#include "PayrollFormInfo.hxx"
#include "common.h"

namespace {

using namespace peers;

// The fourteen amounts go in by position, f[0] to f[13], after the two period dates. All have the
// same type, so two swapped indices would still compile and only put figures under the wrong
// elements.
xpfi::FederalTotalsType NewFederal(const Federal& f) {
  auto m = [&](int k) { return xpfi::AmountType(MoneyValue(f[k])); };
  return xpfi::FederalTotalsType(kPeriodBegin, kPeriodEnd, m(0), m(1), m(2), m(3), m(4), m(5), m(6),
                                 m(7), m(8), m(9), m(10), m(11), m(12), m(13));
}

// Values that vary between employees come from the index: employee 5 gets id "5", "Given5" and
// "Family5", with 1 from i % 4 and false from i % 3 == 0. The caller owns the returned tree.
std::unique_ptr<xpfi::PayrollFormInfoType> Build(long n) {
  xpfi::FormInfoType form("3.0", "2.1", "941", "941", "Employer's Quarterly Federal Tax Return",
                          "Q4 2026", "Quarter", kPeriodBegin, kPeriodEnd, true);
  xpfi::CompanyInfoType company("Wagemill Sample Works", kEIN,
                                "6f1c2a3e-7b7d-4c1e-9a55-2d5f0c8e4b10", n);
  // The company's totals are employee 0's figures, not a sum over the employees.
  company.FederalTotals().push_back(NewFederal(EmployeeFederal(0)));
  // The root takes its own copies of form and company, so the company totals must be added before
  // this point.
  auto root = std::make_unique<xpfi::PayrollFormInfoType>(form, company);
  for (long i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    char employee_id[16];
    // Pads to six digits, so 42 gives E000042; from 1000000 on the text just grows longer.
    std::snprintf(employee_id, sizeof employee_id, "E%06ld", i);
    xpfi::EmployeeInfoType e(id, i % 4, xpfi::AmountType(MoneyValue(EmployeeFederal(i)[0])),
                             employee_id, "Regular", "Given" + id, i % 3 == 0, false, "Family" + id,
                             EmployeeSSN(i));
    e.FederalTotals().push_back(NewFederal(EmployeeFederal(i)));
    for (int k = 0; k < kTaxItems; ++k) {
      const TaxItem t = EmployeeTaxItem(i, k);
      xpfi::TaxItemTotalsType x(
          xpfi::AmountType(MoneyValue(t.wages)), xpfi::AmountType(MoneyValue(t.wages)),
          xpfi::AmountType(MoneyValue(t.tax)), kPeriodBegin, kPeriodEnd, t.table);
      // The rate is not a constructor argument and has to be set before push_back, which stores a
      // copy of x.
      x.TaxRate(t.rate);
      e.TaxItemTotals().push_back(x);
    }
    e.W2Totals().push_back(xpfi::W2TotalsType(12, xpfi::AmountType(0.0), kPeriodBegin, kPeriodEnd));
    // This copies e too, so its totals must all be attached by now.
    root->EmployeeInfo().push_back(e);
  }
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = ParseArgs(argc, argv, false, true);
  xercesc::XMLPlatformUtils::Initialize();
  Probe p;
  // Xerces-C++ was initialised above, so this flag stops the generated functions from doing it
  // again on each call.
  const xml_schema::flags flags = xml_schema::flags::dont_initialize;
  try {
    if (a.write) {
      std::unique_ptr<xpfi::PayrollFormInfoType> root = Build(a.n);
      std::ofstream out(a.file);
      xml_schema::namespace_infomap map;
      map[""].name = kPfiNamespace;
      xpfi::PayrollFormInfo(out, *root, map, "UTF-8", flags);
      // Closing flushes the buffer, so the test below also catches errors that appear only on the
      // final write.
      out.close();
      if (!out) Fail("cannot write");
      SyncWritten(a.file);
      ReportWrite(p);
    }
    std::unique_ptr<xpfi::PayrollFormInfoType> root =
        xpfi::PayrollFormInfo(a.file, flags | xml_schema::flags::dont_validate);
    // Only employees feed the checksum, and the order of calls is fixed: record, SSN, federal
    // amounts, then tax amounts.
    Checksum c;
    for (const xpfi::EmployeeInfoType& e : root->EmployeeInfo()) {
      c.Record();
      c.Text(e.SSN());
      for (const xpfi::FederalTotalsType& t : e.FederalTotals()) {
        // With fewer getters than kFederalAmounts, the remaining entries would silently be zero;
        // with more, it would not compile.
        const double amounts[kFederalAmounts] = {t.GrossPay(),
                                                 t.NetPay(),
                                                 t.SocialSecurityWages(),
                                                 t.SocialSecurityLiability(),
                                                 t.MedicareWages(),
                                                 t.MedicareLiability(),
                                                 t.FederalWages(),
                                                 t.FederalWithholding(),
                                                 t.TaxableFUTAWages(),
                                                 t.TotalFUTAWages(),
                                                 t.FUTALiability(),
                                                 t.EIC(),
                                                 t.SocialSecurityTips(),
                                                 t.SocialSecurityWagesCompany()};
        for (double amount : amounts) c.Number(Cents(amount));
      }
      for (const xpfi::TaxItemTotalsType& t : e.TaxItemTotals()) c.Number(Cents(t.TaxAmount()));
    }
    ReportRead(p, c);
  } catch (const xml_schema::exception& e) {
    Fail(e.what());
  }
}
