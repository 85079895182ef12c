// The reference contender: libxml2's own tree. Reads with xmlReadFile (blanks kept, nothing
// fetched) and walks the elements by namespace and local name; writes with xmlNewDocNode,
// xmlNewChild and xmlSaveFileEnc. The harness also uses its reader to check every writer's
// output.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "common.h"

namespace {

using namespace peers;

// main sets this once, before any reading, and Is compares against it. The builders do not use it;
// they pass an xmlNs along instead.
const char* g_ns = nullptr;

// The type is tested first, since blanks are kept and the child lists also hold text nodes. An
// element without a namespace never matches. The namespace is compared by its URI, so prefixes
// play no part. n itself must not be null.
bool Is(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && n->ns && std::strcmp((const char*)n->ns->href, g_ns) == 0 &&
         std::strcmp((const char*)n->name, name) == 0;
}

// The element's text: its one text child as it is, anything else through xmlNodeGetContent.
struct Text {
  // text either points into the tree or at owned, so it is good only while both the document and
  // this object live. The readers use it as a temporary inside one call, which lasts until that
  // call is done. It should not be copied, since both copies would free owned.
  explicit Text(const xmlNode* n) {
    const xmlNode* c = n->children;
    // An element holding just "12.50" takes this path without an allocation. An empty element, or
    // text split by a comment or a CDATA section, goes through the allocated copy below.
    if (c && !c->next && c->type == XML_TEXT_NODE) {
      text = (const char*)c->content;
    } else {
      owned = xmlNodeGetContent(n);
      text = owned ? (const char*)owned : "";
    }
  }
  ~Text() { xmlFree(owned); }
  const char* text;
  xmlChar* owned = nullptr;
};

// Only direct children are looked at. The checksum gets the EIN where W3Form stands, then a
// record, SSN and RecNum for each member.
void ReadW2(const xmlNode* root, Checksum& c) {
  if (!Is(root, "W2Batch")) Fail("not a W2Batch");
  for (const xmlNode* n = root->children; n; n = n->next) {
    if (Is(n, "W3Form")) {
      for (const xmlNode* f = n->children; f; f = f->next)
        if (Is(f, "EIN")) c.Text(Text(f).text);
    } else if (Is(n, "W2Member")) {
      c.Record();
      // Two passes over the children put SSN ahead of RecNum even if the file has them the other
      // way round.
      for (const xmlNode* m = n->children; m; m = m->next) {
        if (Is(m, "SSN")) c.Text(Text(m).text);
      }
      for (const xmlNode* m = n->children; m; m = m->next) {
        if (Is(m, "RecNum")) c.Number(static_cast<long long>(Unsigned(Text(m).text)));
      }
    }
  }
}

// Three passes over each employee's children fix the order as SSN, federal amounts, tax amounts.
// One pass would not do, because BuildPfi writes SSN after FederalTotals.
void ReadPfi(const xmlNode* root, Checksum& c) {
  if (!Is(root, "PayrollFormInfo")) Fail("not a PayrollFormInfo");
  for (const xmlNode* e = root->children; e; e = e->next) {
    if (!Is(e, "EmployeeInfo")) continue;
    c.Record();
    for (const xmlNode* n = e->children; n; n = n->next)
      if (Is(n, "SSN")) c.Text(Text(n).text);
    for (const xmlNode* n = e->children; n; n = n->next) {
      if (!Is(n, "FederalTotals")) continue;
      // The names form the outer loop, so the amounts come in the order of kFederalNames and not
      // of the file. A name that is absent adds nothing to the checksum.
      for (const char* name : kFederalNames) {
        for (const xmlNode* a = n->children; a; a = a->next)
          if (Is(a, name)) c.Number(Cents(Text(a).text));
      }
    }
    for (const xmlNode* n = e->children; n; n = n->next) {
      if (!Is(n, "TaxItemTotals")) continue;
      for (const xmlNode* a = n->children; a; a = a->next)
        if (Is(a, "TaxAmount")) c.Number(Cents(Text(a).text));
    }
  }
}

// xmlNewChild reads the value as XML content, so a bare ampersand would be taken as the start of
// an entity reference. The values passed in this file's literals have none; for text that may,
// libxml2 has xmlNewTextChild.
xmlNode* Child(xmlNode* parent, xmlNs* ns, const char* name, const std::string& value) {
  return xmlNewChild(parent, ns, (const xmlChar*)name, (const xmlChar*)value.c_str());
}
// This form makes an element without text, to which the callers then add children.
xmlNode* Child(xmlNode* parent, xmlNs* ns, const char* name) {
  return xmlNewChild(parent, ns, (const xmlChar*)name, nullptr);
}

// Used for the company and for each employee. kFederalNames[k] names amounts[k], so the two must
// keep the same order.
void AddFederal(xmlNode* parent, xmlNs* ns, const Federal& amounts) {
  xmlNode* t = Child(parent, ns, "FederalTotals");
  Child(t, ns, "PeriodBeginDate", kPeriodBegin);
  Child(t, ns, "PeriodEndDate", kPeriodEnd);
  for (int k = 0; k < kFederalAmounts; ++k) Child(t, ns, kFederalNames[k], Money(amounts[k]));
}

// The returned document owns every node and the namespace. main passes it on to be saved.
xmlDoc* BuildW2(long n) {
  xmlDoc* doc = xmlNewDoc((const xmlChar*)"1.0");
  xmlNode* root = xmlNewDocNode(doc, nullptr, (const xmlChar*)"W2Batch", nullptr);
  // A namespace is declared on a node, so the root has to exist first; it is made without one and
  // given it by xmlSetNs. The null prefix makes it the default namespace, so the elements are
  // written without prefixes.
  xmlNs* ns = xmlNewNs(root, (const xmlChar*)kW2Namespace, nullptr);
  xmlSetNs(root, ns);
  xmlDocSetRootElement(doc, root);
  xmlNewProp(root, (const xmlChar*)"Version", (const xmlChar*)"1.0");
  xmlNode* form = Child(root, ns, "W3Form");
  Child(form, ns, "EIN", kEIN);
  Child(form, ns, "OtherEIN", kOtherEIN);
  Child(form, ns, "TaxPeriodEnd", kTaxPeriodEnd);
  Child(form, ns, "KindOfPayer", "R");
  Child(form, ns, "FinalReturnInd", "false");
  for (long i = 0; i < n; ++i) {
    xmlNode* m = Child(root, ns, "W2Member");
    Child(m, ns, "SSN", MemberSSN(i));
    Child(m, ns, "RecNum", std::to_string(MemberRecNum(i)));
  }
  return doc;
}

// The tree starts as in BuildW2, then gets FormInfo, CompanyInfo and n EmployeeInfo elements.
xmlDoc* BuildPfi(long n) {
  xmlDoc* doc = xmlNewDoc((const xmlChar*)"1.0");
  xmlNode* root = xmlNewDocNode(doc, nullptr, (const xmlChar*)"PayrollFormInfo", nullptr);
  xmlNs* ns = xmlNewNs(root, (const xmlChar*)kPfiNamespace, nullptr);
  xmlSetNs(root, ns);
  xmlDocSetRootElement(doc, root);
  xmlNode* form = Child(root, ns, "FormInfo");
  Child(form, ns, "ExportDataVersion", "3.0");
  Child(form, ns, "LedraVersion", "2.1");
  Child(form, ns, "FormSetID", "941");
  Child(form, ns, "FormID", "941");
  Child(form, ns, "FormDesc", "Employer's Quarterly Federal Tax Return");
  Child(form, ns, "FormFilingPeriod", "Q4 2026");
  Child(form, ns, "TotalsBreakoutBy", "Quarter");
  Child(form, ns, "BeginDate", kPeriodBegin);
  Child(form, ns, "EndDate", kPeriodEnd);
  Child(form, ns, "EFYes", "true");
  xmlNode* company = Child(root, ns, "CompanyInfo");
  Child(company, ns, "CompanyName", "Wagemill Sample Works");
  Child(company, ns, "EmployerID", kEIN);
  Child(company, ns, "CompanyGUID", "6f1c2a3e-7b7d-4c1e-9a55-2d5f0c8e4b10");
  Child(company, ns, "NumberOfEmployees", std::to_string(n));
  // Employee 0 supplies the company's totals; nothing is added up.
  AddFederal(company, ns, EmployeeFederal(0));
  for (long i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    char employee_id[16];
    // Short numbers are filled with zeros, so employee 7 becomes "E000007"; numbers above 999999
    // simply get longer.
    std::snprintf(employee_id, sizeof employee_id, "E%06ld", i);
    xmlNode* e = Child(root, ns, "EmployeeInfo");
    Child(e, ns, "EmployeeListNumber", id);
    Child(e, ns, "NumberOfExemptions", std::to_string(i % 4));
    Child(e, ns, "TotalGrossPay", Money(EmployeeFederal(i)[0]));
    Child(e, ns, "EmployeeID", employee_id);
    Child(e, ns, "EmployeeType", "Regular");
    AddFederal(e, ns, EmployeeFederal(i));
    Child(e, ns, "FirstName", "Given" + id);
    // The tree knows only text, so booleans and numbers are spelled out before they are added.
    Child(e, ns, "HasPensionPlan", i % 3 == 0 ? "true" : "false");
    Child(e, ns, "IsStatutory", "false");
    Child(e, ns, "LastName", "Family" + id);
    Child(e, ns, "SSN", EmployeeSSN(i));
    for (int k = 0; k < kTaxItems; ++k) {
      const TaxItem t = EmployeeTaxItem(i, k);
      xmlNode* x = Child(e, ns, "TaxItemTotals");
      Child(x, ns, "TotalWagesAndTips", Money(t.wages));
      Child(x, ns, "TaxableWagesAndTips", Money(t.wages));
      Child(x, ns, "TaxAmount", Money(t.tax));
      // The rate has its own ready text and does not go through Money like the amounts around it.
      Child(x, ns, "TaxRate", t.rate_text);
      Child(x, ns, "PeriodBeginDate", kPeriodBegin);
      Child(x, ns, "PeriodEndDate", kPeriodEnd);
      Child(x, ns, "TaxTableID", std::to_string(t.table));
    }
    xmlNode* w = Child(e, ns, "W2Totals");
    Child(w, ns, "Code", "12");
    Child(w, ns, "Amount", "0.00");
    Child(w, ns, "PeriodBeginDate", kPeriodBegin);
    Child(w, ns, "PeriodEndDate", kPeriodEnd);
  }
  return doc;
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = ParseArgs(argc, argv, true, true);
  // This must come before ReadW2 or ReadPfi, because Is passes the pointer to strcmp.
  g_ns = a.w2 ? kW2Namespace : kPfiNamespace;
  xmlInitParser();
  Probe p;
  if (a.write) {
    xmlDoc* doc = a.w2 ? BuildW2(a.n) : BuildPfi(a.n);
    // The call returns the number of bytes written, or -1 on failure, so only a negative result is
    // an error.
    if (xmlSaveFileEnc(a.file, doc, "UTF-8") < 0) Fail("cannot save");
    SyncWritten(a.file);
    ReportWrite(p);
  }
  xmlDoc* doc = xmlReadFile(a.file, nullptr, XML_PARSE_NONET);
  if (!doc) Fail("cannot parse");
  Checksum c;
  // The tree is not freed before ReportRead, so it is still in memory when the report is made.
  const xmlNode* root = xmlDocGetRootElement(doc);
  if (a.w2) {
    ReadW2(root, c);
  } else {
    ReadPfi(root, c);
  }
  ReportRead(p, c);
}
