// pugixml: its DOM, loaded with load_file (parse_default: whitespace-only text dropped) and walked
// by element name. pugixml does not know namespaces, so it matches the names as written (our
// files put the vocabulary's namespace on the root as the default, without a prefix). Writes by
// append_child and save_file, unindented.
#include <pugixml.hpp>

#include "common.h"

namespace {

using namespace peers;

// No null checks are needed: a missing child is an empty node in pugixml, and its child_value is
// an empty string. A file without W3Form therefore still adds an empty EIN to the checksum.
void ReadW2(const pugi::xml_node root, Checksum& c) {
  if (std::strcmp(root.name(), "W2Batch") != 0) Fail("not a W2Batch");
  c.Text(root.child("W3Form").child_value("EIN"));
  for (pugi::xml_node m : root.children("W2Member")) {
    c.Record();
    c.Text(m.child_value("SSN"));
    // Fetching each value by name makes the order of SSN and RecNum in the file irrelevant.
    c.Number(static_cast<long long>(Unsigned(m.child_value("RecNum"))));
  }
}

// Only totals directly under an EmployeeInfo count, so the company's FederalTotals stay out. Each
// FederalTotals adds one number per entry of kFederalNames, in that order; an absent amount goes
// to Cents as an empty string.
void ReadPfi(const pugi::xml_node root, Checksum& c) {
  if (std::strcmp(root.name(), "PayrollFormInfo") != 0) Fail("not a PayrollFormInfo");
  for (pugi::xml_node e : root.children("EmployeeInfo")) {
    c.Record();
    c.Text(e.child_value("SSN"));
    for (pugi::xml_node t : e.children("FederalTotals"))
      for (const char* name : kFederalNames) c.Number(Cents(t.child_value(name)));
    for (pugi::xml_node t : e.children("TaxItemTotals"))
      c.Number(Cents(t.child_value("TaxAmount")));
  }
}

// The text is a node of its own under the new element. set_value copies the string, so a temporary
// may be passed, and special characters are escaped when the document is saved.
void Child(pugi::xml_node parent, const char* name, const std::string& value) {
  parent.append_child(name).append_child(pugi::node_pcdata).set_value(value.c_str());
}

// xml_node is a small handle, so passing parent by value still changes the document. Name and
// amount are paired by the index k.
void AddFederal(pugi::xml_node parent, const Federal& amounts) {
  pugi::xml_node t = parent.append_child("FederalTotals");
  Child(t, "PeriodBeginDate", kPeriodBegin);
  Child(t, "PeriodEndDate", kPeriodEnd);
  for (int k = 0; k < kFederalAmounts; ++k) Child(t, kFederalNames[k], Money(amounts[k]));
}

// The root is appended to whatever doc already holds, so main adds the declaration first.
void BuildW2(pugi::xml_document& doc, long n) {
  pugi::xml_node root = doc.append_child("W2Batch");
  // To pugixml this is an ordinary attribute. A parser that knows namespaces applies it to the
  // root and to all the unprefixed elements below, so it is needed only here.
  root.append_attribute("xmlns") = kW2Namespace;
  root.append_attribute("Version") = "1.0";
  pugi::xml_node form = root.append_child("W3Form");
  Child(form, "EIN", kEIN);
  Child(form, "OtherEIN", kOtherEIN);
  Child(form, "TaxPeriodEnd", kTaxPeriodEnd);
  Child(form, "KindOfPayer", "R");
  Child(form, "FinalReturnInd", "false");
  for (long i = 0; i < n; ++i) {
    pugi::xml_node m = root.append_child("W2Member");
    Child(m, "SSN", MemberSSN(i));
    Child(m, "RecNum", std::to_string(MemberRecNum(i)));
  }
}

// FormInfo and CompanyInfo come once, followed by n employees; with n at 0 the document still has
// the first two.
void BuildPfi(pugi::xml_document& doc, long n) {
  pugi::xml_node root = doc.append_child("PayrollFormInfo");
  root.append_attribute("xmlns") = kPfiNamespace;
  pugi::xml_node form = root.append_child("FormInfo");
  Child(form, "ExportDataVersion", "3.0");
  Child(form, "LedraVersion", "2.1");
  Child(form, "FormSetID", "941");
  Child(form, "FormID", "941");
  Child(form, "FormDesc", "Employer's Quarterly Federal Tax Return");
  Child(form, "FormFilingPeriod", "Q4 2026");
  Child(form, "TotalsBreakoutBy", "Quarter");
  Child(form, "BeginDate", kPeriodBegin);
  Child(form, "EndDate", kPeriodEnd);
  Child(form, "EFYes", "true");
  pugi::xml_node company = root.append_child("CompanyInfo");
  Child(company, "CompanyName", "Wagemill Sample Works");
  Child(company, "EmployerID", kEIN);
  Child(company, "CompanyGUID", "6f1c2a3e-7b7d-4c1e-9a55-2d5f0c8e4b10");
  Child(company, "NumberOfEmployees", std::to_string(n));
  // The company repeats the totals of employee 0.
  AddFederal(company, EmployeeFederal(0));
  for (long i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    char employee_id[16];
    // At least six digits are printed, so 305 becomes "E000305".
    std::snprintf(employee_id, sizeof employee_id, "E%06ld", i);
    pugi::xml_node e = root.append_child("EmployeeInfo");
    Child(e, "EmployeeListNumber", id);
    // The remainder keeps this between 0 and 3; employee 7 gets 3.
    Child(e, "NumberOfExemptions", std::to_string(i % 4));
    Child(e, "TotalGrossPay", Money(EmployeeFederal(i)[0]));
    Child(e, "EmployeeID", employee_id);
    Child(e, "EmployeeType", "Regular");
    AddFederal(e, EmployeeFederal(i));
    Child(e, "FirstName", "Given" + id);
    // Every third employee, starting with employee 0, gets "true".
    Child(e, "HasPensionPlan", i % 3 == 0 ? "true" : "false");
    Child(e, "IsStatutory", "false");
    Child(e, "LastName", "Family" + id);
    Child(e, "SSN", EmployeeSSN(i));
    for (int k = 0; k < kTaxItems; ++k) {
      const TaxItem t = EmployeeTaxItem(i, k);
      pugi::xml_node x = e.append_child("TaxItemTotals");
      Child(x, "TotalWagesAndTips", Money(t.wages));
      // Both wage elements carry the same amount, so the sample has no tax item whose taxable
      // wages differ from its total.
      Child(x, "TaxableWagesAndTips", Money(t.wages));
      Child(x, "TaxAmount", Money(t.tax));
      Child(x, "TaxRate", t.rate_text);
      Child(x, "PeriodBeginDate", kPeriodBegin);
      Child(x, "PeriodEndDate", kPeriodEnd);
      Child(x, "TaxTableID", std::to_string(t.table));
    }
    pugi::xml_node w = e.append_child("W2Totals");
    Child(w, "Code", "12");
    Child(w, "Amount", "0.00");
    Child(w, "PeriodBeginDate", kPeriodBegin);
    Child(w, "PeriodEndDate", kPeriodEnd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = ParseArgs(argc, argv, true, true);
  Probe p;
  // One document serves both directions: the builders fill it for saving, and load_file replaces
  // its contents with the parsed file.
  pugi::xml_document doc;
  if (a.write) {
    // The declaration has to be the first node. Without one, save_file would write a default
    // declaration that names no encoding.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    if (a.w2) {
      BuildW2(doc, a.n);
    } else {
      BuildPfi(doc, a.n);
    }
    // format_raw writes no line breaks or indentation, so the empty indent string has no effect on
    // the output.
    if (!doc.save_file(a.file, "", pugi::format_raw)) Fail("cannot save");
    SyncWritten(a.file);
    ReportWrite(p);
  }
  const pugi::xml_parse_result r = doc.load_file(a.file);
  // The result converts to false for any status other than success, including a file that cannot
  // be opened, and description gives the reason.
  if (!r) Fail(r.description());
  Checksum c;
  if (a.w2) {
    // document_element returns the first element and passes over other nodes at the top level. If
    // there is none, the name is empty and the reader's root check fails.
    ReadW2(doc.document_element(), c);
  } else {
    ReadPfi(doc.document_element(), c);
  }
  ReportRead(p, c);
}
