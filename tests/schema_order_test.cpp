// Putting trees in their schema's order, moving a child, and the strict root loads.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_support.h"
#include "wagemill/check/check.h"
#include "wagemill/wagemill.h"

namespace {

using nexloS::CString;
using nexloS::IXMLDOMNodePtr;
using wagemill_testing::ExpectXmlError;

// Loads or builds small trees, puts them in schema order, and compares the resulting text with
// exact expected strings, often with a structural or schema check after it. Other tests cover
// handles and indexed lookups taken before a reorder, root loads that refuse a wrong element, and
// moving a child by removing and inserting it. What the tests share is the static document state
// of the CDoc base, which this subclass exposes through Held. Several tests end by requiring that
// state to be empty, so their documents and handles have to be destroyed before that check.
class SharedDocument : public nexloS::CDoc {
 public:
  static bool Held() { return m_spDocument || m_spFragment; }

 protected:
  // Empty because the class is used here only through the static Held; no object of it is made.
  void DeclareNamespaces(nexloS::CNode&) override {}
};

// The expected messages of the strict loads spell these URIs out as literals, so a change here
// needs the same change there.
const char kW2[] = "http://www.wagemill.com/W2Batch";
const char kPfi[] = "http://www.wagemill.com/PayrollFormInfo/2004";

// The document's text, root element only (no declaration).
CString RootXML(const nexloS::IXMLDOMDocumentPtr& spDoc) { return spDoc->documentElement()->xml(); }

// Walks every list through the public DOM, which turns kept layout text into text nodes.
void UnfoldAll(const IXMLDOMNodePtr& spNode) {
  // The nodes themselves are not used: reaching them through firstChild and nextSibling is the
  // whole effect, repeated at every depth.
  for (IXMLDOMNodePtr c = spNode->firstChild(); c; c = c->nextSibling()) UnfoldAll(c);
}

// attrs is pasted straight after the closing quote of xmlns, so it must be empty or begin with a
// space: " Version=\"1\"" gives <W2Batch xmlns="..." Version="1">. Neither argument is escaped, so
// body is markup as it stands.
std::string Batch(const std::string& attrs, const std::string& body) {
  return "<W2Batch xmlns=\"" + std::string(kW2) + "\"" + attrs + ">" + body + "</W2Batch>";
}

// Each row is compared as exact text, so a lost, duplicated or misplaced node or line break fails
// as surely as a wrong order.
TEST(SchemaOrder, PutsChildrenAndDescendantsInOrderKeepingEverythingElse) {
  struct Case {
    const char* what;
    std::string in;
    // Must be spelled as the library writes it, <W3Form/> rather than <W3Form></W3Form> for
    // instance, since it is compared with serialised output.
    std::string out;
  };
  // Already in order inside, so in the rows that use it only its place among its siblings can
  // change.
  const std::string form = "<W3Form><EIN>1</EIN><KindOfPayer>941</KindOfPayer></W3Form>";
  // In the last row the children fall into three groups: line break and W2Member; comment, line
  // break and W3Form; line break and W2Member. The W3Form group moves to the front whole, which is
  // why the output begins with the comment and not with a line break. In the row on unknown names,
  // w:W3Form is bound to the vocabulary's URI plus a slash, which makes it another namespace, so
  // it stays behind the real W3Form.
  const Case kCases[] = {
      {"in order: nothing moves", Batch("", form + "<W2Member/><W2Member/>"),
       Batch("", form + "<W2Member/><W2Member/>")},
      {"a required child added last goes first",
       Batch(" Version=\"1\"", "<W2Member><SSN>1</SSN></W2Member>" + form),
       Batch(" Version=\"1\"", form + "<W2Member><SSN>1</SSN></W2Member>")},
      {"repeated children keep their order",
       Batch("",
             "<W2Member><RecNum>1</RecNum></W2Member><W3Form/>"
             "<W2Member><RecNum>2</RecNum></W2Member><W2Member><RecNum>3</RecNum></W2Member>"),
       Batch("",
             "<W3Form/><W2Member><RecNum>1</RecNum></W2Member>"
             "<W2Member><RecNum>2</RecNum></W2Member><W2Member><RecNum>3</RecNum></W2Member>")},
      {"descendants too",
       Batch("",
             "<W2Member><RecNum>7</RecNum><SSN>1</SSN></W2Member>"
             "<W3Form><FinalReturnInd>true</FinalReturnInd><KindOfPayer>9</KindOfPayer>"
             "<TaxPeriodEnd>2004-12-31</TaxPeriodEnd><OtherEIN>2</OtherEIN><EIN>1</EIN>"
             "</W3Form>"),
       Batch("",
             "<W3Form><EIN>1</EIN><OtherEIN>2</OtherEIN><TaxPeriodEnd>2004-12-31"
             "</TaxPeriodEnd><KindOfPayer>9</KindOfPayer><FinalReturnInd>true"
             "</FinalReturnInd></W3Form><W2Member><SSN>1</SSN><RecNum>7</RecNum></W2Member>")},
      {"names the schema does not give go last, in their order",
       Batch(" xmlns:x=\"urn:x\"",
             "<x:Note>a</x:Note><W2Member/><Extra xmlns=\"\"/>"
             "<w:W3Form xmlns:w=\"" +
                 std::string(kW2) + "/\"/><W3Form/>"),
       Batch(" xmlns:x=\"urn:x\"",
             "<W3Form/><W2Member/><x:Note>a</x:Note><Extra xmlns=\"\"/>"
             "<w:W3Form xmlns:w=\"" +
                 std::string(kW2) + "/\"/>")},
      {"comments, instructions and text go with the element after them; the tail stays",
       Batch("", "<!--members-->text<W2Member/><?pi form?><!--form--><W3Form/><!--end-->tail"),
       Batch("", "<?pi form?><!--form--><W3Form/><!--members-->text<W2Member/><!--end-->tail")},
      {"layout goes with the element it stood before",
       Batch("",
             "\n  <W2Member>\n    <RecNum>1</RecNum>\n    <SSN>1</SSN>\n  </W2Member>"
             "\n  <W3Form/>\n"),
       Batch("",
             "\n  <W3Form/>\n  <W2Member>\n    <SSN>1</SSN>\n    <RecNum>1</RecNum>"
             "\n  </W2Member>\n")},
      {"layout and nodes mixed", Batch("", "\n\t<W2Member/><!--c-->\n\t<W3Form/>\n\t<W2Member/>"),
       Batch("", "<!--c-->\n\t<W3Form/>\n\t<W2Member/>\n\t<W2Member/>")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Layout can be held in two ways, and ordering has to move both alike, so each row runs once
    // on the tree as loaded and once with its layout turned into nodes.
    for (const bool unfold : {false, true}) {
      SCOPED_TRACE(unfold ? "layout as text nodes" : "layout as loaded");
      // A new document for each pass, because ordering changes the tree in place and the second
      // pass must start from the unordered input.
      W2BATCH::CW2BatchDoc doc;
      const nexloS::IXMLDOMDocumentPtr spDoc = doc.LoadXML(c.in);
      // Has to stand between the load and the ordering; after the ordering it would no longer vary
      // what is being ordered.
      if (unfold) UnfoldAll(spDoc->documentElement());
      W2BATCH::CW2BatchType batch(spDoc);
      // This goes through the typed handle; the next test uses the document class's static call,
      // so both ways in are exercised.
      batch.PutInSchemaOrder();
      EXPECT_EQ(RootXML(spDoc), c.out);
      // What is kept as codes and what as nodes stays sound: the text reads back as it is.
      UnfoldAll(spDoc->documentElement());
      EXPECT_EQ(RootXML(spDoc), c.out);
      // Holds the table itself to account: the expected text must survive a load and a write
      // unchanged, or the comparisons above would rest on a spelling the library does not produce.
      EXPECT_EQ(RootXML(doc.LoadXML(c.out)), c.out);
    }
  }
  // The document and handles of each pass went out of scope with the loop body, so nothing of this
  // test should be left in the shared state.
  EXPECT_FALSE(SharedDocument::Held());
}

// To the schema an element is its namespace URI and local name: one written with a prefix bound
// to the vocabulary's namespace is the child the sequence names, and goes in that child's place
// (the typed classes still read none of them). A look-alike in another namespace, or a name the
// sequence does not give, goes last as any other. What the schema accepts once in order must be
// what ordering gives.
TEST(SchemaOrder, PlacesAPrefixedChildByItsNamespaceAndLocalName) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
    bool valid;  // whether the schema accepts out
  };
  const std::string w2(kW2);
  // Begins with a space so that it can follow an element name, as in "<p:SSN" + p, or serve as the
  // attrs of Batch.
  const std::string p = " xmlns:p=\"" + w2 + "\"";
  const std::string version = " Version=\"1\"";
  // Fuller than the form of the test above because these outputs also go through the schema check:
  // a row marked valid needs acceptable content as well as the right order.
  const std::string form =
      "<W3Form><EIN>123456789</EIN><OtherEIN>987654321</OtherEIN>"
      "<TaxPeriodEnd>2004-12-31</TaxPeriodEnd><KindOfPayer>941</KindOfPayer></W3Form>";
  const std::string ssn = "<SSN>123456789</SSN>";
  const std::string p_ssn = "<p:SSN" + p + ">123456789</p:SSN>";
  // The number tells repeated members apart in the output, so a swap of two equal-named siblings
  // shows.
  const auto rec = [](int n) { return "<RecNum>" + std::to_string(n) + "</RecNum>"; };
  const auto member = [](const std::string& body) { return "<W2Member>" + body + "</W2Member>"; };
  // Three elements with the local name SSN, none in the vocabulary's namespace: one in urn:x, one
  // in no namespace, and one whose URI differs by a final slash. Their values 1, 2 and 3 show that
  // they keep their own order when they go last.
  const std::string foreign =
      "<x:SSN xmlns:x=\"urn:x\">1</x:SSN><SSN xmlns=\"\">2</SSN><q:SSN xmlns:q=\"" + w2 +
      "/\">3</q:SSN>";
  // The opposite case to the look-alikes: both elements are in the vocabulary's namespace, one by
  // prefix and one by the inherited default, but the sequence has no Note.
  const std::string unknown = "<p:Note" + p + ">a</p:Note><Note>b</Note>";
  const Case kCases[] = {
      {"a prefixed child after a plain one goes first",
       Batch(version, form + member(rec(1) + p_ssn)), Batch(version, form + member(p_ssn + rec(1))),
       true},
      {"a prefixed child in its place stays there", Batch(version, member(p_ssn + rec(1)) + form),
       Batch(version, form + member(p_ssn + rec(1))), true},
      {"a prefix declared on the root; a prefixed parent's children are ordered too",
       Batch(
           p + version,
           member(ssn + rec(1)) +
               "<p:W3Form><p:KindOfPayer>941</p:KindOfPayer><TaxPeriodEnd>2004-12-31"
               "</TaxPeriodEnd><p:OtherEIN>987654321</p:OtherEIN><EIN>123456789</EIN></p:W3Form>"),
       Batch(p + version,
             "<p:W3Form><EIN>123456789</EIN><p:OtherEIN>987654321</p:OtherEIN><TaxPeriodEnd>"
             "2004-12-31</TaxPeriodEnd><p:KindOfPayer>941</p:KindOfPayer></p:W3Form>" +
                 member(ssn + rec(1))),
       true},
      {"repeated children, prefixed or not, keep their relative order",
       Batch(p + version, member(ssn + rec(1)) + "<p:W2Member>" + ssn + rec(2) + "</p:W2Member>" +
                              form + member(ssn + rec(3))),
       Batch(p + version, form + member(ssn + rec(1)) + "<p:W2Member>" + ssn + rec(2) +
                              "</p:W2Member>" + member(ssn + rec(3))),
       true},
      {"the same local name in another namespace or in none goes last",
       Batch(version, form + member(foreign + rec(1) + ssn)),
       Batch(version, form + member(ssn + rec(1) + foreign)), false},
      {"names the sequence does not give go last, prefixed or not",
       Batch(version, form + member(unknown + rec(1) + ssn)),
       Batch(version, form + member(ssn + rec(1) + unknown)), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const bool unfold : {false, true}) {
      SCOPED_TRACE(unfold ? "layout as text nodes" : "layout as loaded");
      W2BATCH::CW2BatchDoc doc;
      const nexloS::IXMLDOMDocumentPtr spDoc = doc.LoadXML(c.in);
      if (unfold) UnfoldAll(spDoc->documentElement());
      W2BATCH::CW2BatchDoc::PutInSchemaOrder(spDoc);
      EXPECT_EQ(RootXML(spDoc), c.out);
      // Matching text does not prove that the links between the moved nodes agree, so the tree is
      // checked on its own account; an empty result means nothing to report.
      EXPECT_EQ(CString(nexloS::CheckTree(spDoc->documentElement())), "");
      // Gathered over all problems and compared once after the loop, so that a row fails both when
      // a valid output is refused and when an invalid one is accepted.
      bool schema_refuses = false;
      for (const nexloS::check::Problem& problem :
           nexloS::check::CheckXML(RootXML(spDoc)).problems) {
        // Only the schema's verdict is held against the row; problems of other kinds do not count
        // here.
        if (problem.eKind != nexloS::check::Problem::kSchema) continue;
        schema_refuses = true;
        // Reports each refusal with its path and message, since the comparison after the loop
        // could only say that two booleans differ.
        if (c.valid) ADD_FAILURE() << problem.sPath << ": " << problem.sMessage;
      }
      EXPECT_EQ(schema_refuses, !c.valid);
    }
  }
  EXPECT_FALSE(SharedDocument::Held());
}

// Starts with the form third among four children, so ordering moves it past two members and leaves
// one behind it. Handles and indexes taken before that must still reach the same content.
TEST(SchemaOrder, HandlesAndLookupsFollowTheMovedNodes) {
  {
    // The inner block ends the life of the document and of every handle, the moved one included,
    // before Held is asked.
    W2BATCH::CW2BatchDoc doc;
    W2BATCH::CW2BatchType batch =
        doc.LoadRootXML(Batch("",
                              "<W2Member><RecNum>1</RecNum></W2Member><W2Member><RecNum>2</RecNum>"
                              "</W2Member><W3Form><EIN>5</EIN></W3Form><W2Member><RecNum>3</RecNum>"
                              "</W2Member>"));
    // Read first, so that the lookups remember the list as it was.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(batch.GetW2MemberAt(i).GetRecNum(), i + 1);
    W2BATCH::CW3FormType form = batch.GetW3Form();
    // The index counts W2Member elements only, so 2 is the member that stands after the form, with
    // RecNum 3.
    W2BATCH::CW2MemberType third = batch.GetW2MemberAt(2);
    batch.PutInSchemaOrder();
    // The same numbers at the same indexes as before: the members keep their relative order, and
    // only the form has changed place.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(batch.GetW2MemberAt(i).GetRecNum(), i + 1);
    EXPECT_EQ(CString(form.GetEIN()), "5");
    EXPECT_EQ(third.GetRecNum(), 3);
    EXPECT_TRUE(third == batch.GetW2MemberAt(2));
    EXPECT_EQ(batch.GetDOMNode()->firstChild()->nodeName(), "W3Form");
    // Moving from batch leaves it without a node, and ordering through such a handle must raise
    // E_POINTER rather than do nothing.
    W2BATCH::CW2BatchType moved = std::move(batch);
    wagemill_testing::ExpectComError([&] { batch.PutInSchemaOrder(); }, nexloS::E_POINTER);
  }
  EXPECT_FALSE(SharedDocument::Held());
}

// A long list read part way, up to the form the order moves to the front: what the lookups
// remembered of the old order goes, and the members after the form are read as they now stand.
TEST(SchemaOrder, LookupsOfALongListReadPartWayFollowTheNewOrder) {
  {
    constexpr int kHalf = 40;
    std::string body;
    for (int i = 0; i < 2 * kHalf; ++i) {
      // The form goes in just before member 40, which leaves members 0 to 39 in front of it and 40
      // to 79 behind it.
      if (i == kHalf) body += "<W3Form><EIN>5</EIN></W3Form>";
      body += "<W2Member><RecNum>" + std::to_string(i) + "</RecNum></W2Member>";
    }
    W2BATCH::CW2BatchDoc doc;
    W2BATCH::CW2BatchType batch = doc.LoadRootXML(Batch("", body));
    // Stops at the last member before the form, so the lookups have covered only half of the list
    // when the order changes.
    for (int i = 0; i < kHalf; ++i) EXPECT_EQ(batch.GetW2MemberAt(i).GetRecNum(), i);
    batch.PutInSchemaOrder();
    // Comes before any further lookup, so it sees the tree as the ordering left it.
    EXPECT_EQ(CString(nexloS::CheckTree(batch.GetDOMNode())), "");
    for (int i = kHalf; i < 2 * kHalf; ++i) EXPECT_EQ(batch.GetW2MemberAt(i).GetRecNum(), i);
    // 80 members; the form among them is not counted.
    EXPECT_EQ(batch.GetW2MemberCount(), 2 * kHalf);
  }
  EXPECT_FALSE(SharedDocument::Held());
}

// A batch built in the order a host thinks of it checks clean once put in order; before, the
// in-memory check reports what wagemill check would.
TEST(SchemaOrder, ABuiltBatchChecksCleanOnlyOnceInOrder) {
  {
    W2BATCH::CW2BatchType batch;
    // The member goes in before the form, which puts the two the wrong way round under the root.
    batch.AddW2Member(W2BATCH::CW2MemberType("123456789", 1ul));
    W2BATCH::CW3FormType form;
    // The sequence is EIN, OtherEIN, TaxPeriodEnd, KindOfPayer, FinalReturnInd, so the form is out
    // of order inside as well as misplaced in the batch.
    form.AddKindOfPayer("941");
    form.AddFinalReturnInd(true);
    form.AddTaxPeriodEnd(nexloS::COleDateTime(2004, 12, 31, 0, 0, 0));
    form.AddOtherEIN("987654321");
    form.AddEIN("123456789");
    batch.AddW3Form(form);
    // An attribute, so adding it last has no bearing on the order of the children.
    batch.AddVersion("1.0");
    const nexloS::check::CheckResult before = nexloS::check::CheckNode(batch);
    EXPECT_EQ(before.eVocabulary, nexloS::check::Vocabulary::kW2Batch);
    // An assertion that stops the test, because the next lines read problems[0], which an empty
    // list does not have.
    ASSERT_FALSE(before.problems.empty());
    EXPECT_EQ(before.problems[0].sPath, "/W2Batch");
    EXPECT_EQ(before.problems[0].sMessage,
              "W3Form is missing before W2Member; reading it through the typed classes fails");
    batch.PutInSchemaOrder();
    // An ordered batch gives no problems and the loop body never runs; otherwise each one is
    // reported. The temporary result lasts as long as the loop, since the range is bound to its
    // data member.
    for (const nexloS::check::Problem& p : nexloS::check::CheckNode(batch).problems)
      ADD_FAILURE() << p.sPath << ": " << p.sMessage;
  }
  EXPECT_FALSE(SharedDocument::Held());
}

// Every level of a PayrollFormInfo form, each child where its type's sequence puts it.
TEST(SchemaOrder, EveryLevelOfAFormIsOrdered) {
  {
    PFORMINFO::CPayrollFormInfoType root;
    PFORMINFO::CCompanyInfoType company;
    // The company's children are added with NumberOfEmployees first and CompanyName last, the
    // reverse of the order in which the checks below expect to find them.
    company.AddNumberOfEmployees(1ll);
    company.AddLegalState("CA");
    company.AddCompanyGUID("guid-1");
    company.AddEmployerID("123456789");
    company.AddCompanyName("Acme");
    PFORMINFO::CEmployeeInfoType employee;
    employee.AddFirstName("Ann");
    PFORMINFO::CFederalTotalsType totals;
    // NetPay goes in before GrossPay, three levels below the root, so the check on these two shows
    // that ordering reaches past the root's grandchildren.
    totals.AddNetPay(PFORMINFO::CAmountType::FromCents(90));
    totals.AddGrossPay(PFORMINFO::CAmountType::FromCents(100));
    employee.AddFederalTotals(totals);
    PFORMINFO::CFormInfoType form;
    form.AddFormID("941");
    // Employee, company, form: the exact reverse of the sequence expected below.
    root.AddEmployeeInfo(employee);
    root.AddCompanyInfo(company);
    root.AddFormInfo(form);
    root.PutInSchemaOrder();
    const CString xml = root.ToXMLString();
    // The leading angle bracket matters: a search for FormInfo alone would already match inside
    // the root's own name, PayrollFormInfo. With the bracket left in and no closing one, only
    // start tags match, whether or not they carry attributes.
    EXPECT_LT(xml.find("<FormInfo"), xml.find("<CompanyInfo"));
    EXPECT_LT(xml.find("<CompanyInfo"), xml.find("<EmployeeInfo"));
    EXPECT_LT(xml.find("<CompanyName"), xml.find("<LegalState"));
    EXPECT_LT(xml.find("<LegalState"), xml.find("<NumberOfEmployees"));
    EXPECT_LT(xml.find("<FederalTotals"), xml.find("<FirstName"));
    EXPECT_LT(xml.find("<GrossPay"), xml.find("<NetPay"));
  }
  EXPECT_FALSE(SharedDocument::Held());
}

TEST(SchemaOrder, AWholeDocumentIsOrderedOnlyWhenItsRootIsTheVocabularys) {
  W2BATCH::CW2BatchDoc doc;
  const nexloS::IXMLDOMDocumentPtr spDoc =
      doc.LoadXML(Batch("", "<W2Member><RecNum>1</RecNum><SSN>2</SSN></W2Member><W3Form/>"));
  // The static call takes the whole document and needs no typed handle; it orders the member's
  // children along with the root's.
  W2BATCH::CW2BatchDoc::PutInSchemaOrder(spDoc);
  EXPECT_EQ(RootXML(spDoc),
            Batch("", "<W3Form/><W2Member><SSN>2</SSN><RecNum>1</RecNum></W2Member>"));
  // The children b and a have no place in the W2Batch schema; they are there so that any change
  // made before the refusal would show in the text.
  const CString other =
      "<PayrollFormInfo xmlns=\"" + CString(kPfi) + "\"><b/><a/></PayrollFormInfo>";
  const nexloS::IXMLDOMDocumentPtr spOther = doc.LoadXML(other);
  ExpectXmlError([&] { W2BATCH::CW2BatchDoc::PutInSchemaOrder(spOther); },
                 "the root element is PayrollFormInfo in namespace "
                 "\"http://www.wagemill.com/PayrollFormInfo/2004\", not W2Batch in namespace "
                 "\"http://www.wagemill.com/W2Batch\"");
  // The root has to be checked before anything is moved: a refused document must read exactly as
  // it did when loaded.
  EXPECT_EQ(RootXML(spOther), other);
}

TEST(StrictLoad, RefusesARootOfAnotherNameOrNamespaceNamingBoth) {
  struct Case {
    const char* xml;
    const char* message;  // empty: loads
  };
  // The prefixed root has the right namespace and local name and is still refused, because the
  // strict load also goes by the name as written. Ordering, by contrast, places a prefixed child
  // by namespace and local name alone.
  const Case kCases[] = {
      {"<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\"/>", ""},
      {"<W2Batch/>",
       "the root element is W2Batch in no namespace, not W2Batch in namespace "
       "\"http://www.wagemill.com/W2Batch\""},
      {"<w:W2Batch xmlns:w=\"http://www.wagemill.com/W2Batch\"/>",
       "the root element is w:W2Batch in namespace \"http://www.wagemill.com/W2Batch\", not "
       "W2Batch in namespace \"http://www.wagemill.com/W2Batch\""},
      {"<W3Form xmlns=\"http://www.wagemill.com/W2Batch\"/>",
       "the root element is W3Form in namespace \"http://www.wagemill.com/W2Batch\", not W2Batch "
       "in namespace \"http://www.wagemill.com/W2Batch\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.xml);
    W2BATCH::CW2BatchDoc doc;
    if (*c.message) {
      ExpectXmlError([&] { doc.LoadRootXML(c.xml); }, c.message);
    } else {
      EXPECT_EQ(doc.LoadRootXML(c.xml).GetNodeName(), "W2Batch");
    }
  }
  // From a file, the message begins with its name, as Load's do.
  const wagemill_testing::TempDir dir;
  const std::string path = dir / "strict_load.xml";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before LoadRoot opens it.
  std::ofstream(path) << "<PayrollFormInfo xmlns=\"" << kPfi << "\"/>";
  W2BATCH::CW2BatchDoc doc;
  ExpectXmlError([&] { doc.LoadRoot(path); },
                 path +
                     ": the root element is PayrollFormInfo in namespace "
                     "\"http://www.wagemill.com/PayrollFormInfo/2004\", not W2Batch in namespace "
                     "\"http://www.wagemill.com/W2Batch\"");
  PFORMINFO::CPayrollFormInfoDoc pfi;
  // The same file loads through the class of its own vocabulary, so the refusal above was about
  // the root and not about reading the file.
  EXPECT_EQ(pfi.LoadRoot(path).GetNodeName(), "PayrollFormInfo");
  // Today's Load takes any root still.
  EXPECT_EQ(W2BATCH::CW2BatchType(doc.Load(path)).GetNodeName(), "PayrollFormInfo");
  // The expected text is taken from Load itself, so the check states only that LoadRoot reports an
  // absent file in the same words.
  CString load_message;
  try {
    doc.Load(path + ".absent");
  } catch (const nexloS::CXmlException& e) {
    load_message = e.GetMessage();
  }
  // Stays empty if Load did not throw, and there would then be no message to compare with.
  ASSERT_FALSE(load_message.empty());
  ExpectXmlError([&] { doc.LoadRoot(path + ".absent"); }, load_message);
}

// Handing an element that is in a tree to InsertXAt leaves it there, empty; taking it out first
// makes InsertXAt a move.
TEST(MovingAChild, RemoveThenInsertMovesAndHandingItInPlaceLeavesItEmpty) {
  {
    W2BATCH::CW2BatchDoc doc;
    const CString members =
        "<W3Form/><W2Member><RecNum>1</RecNum></W2Member>"
        "<W2Member><RecNum>2</RecNum></W2Member>";
    W2BATCH::CW2BatchType batch = doc.LoadRootXML(Batch("", members));
    auto m = batch.GetW2MemberAt(1);
    // Takes the element out of the tree while m still holds it, so the insertion that follows puts
    // in that same element with its content.
    batch.RemoveW2MemberAt(1);
    // Index 0 is the first place among the W2Member elements, not among all children, so the
    // member lands after W3Form.
    batch.InsertW2MemberAt(m, 0);
    EXPECT_EQ(batch.ToXMLString(), Batch("",
                                         "<W3Form/><W2Member><RecNum>2</RecNum></W2Member>"
                                         "<W2Member><RecNum>1</RecNum></W2Member>"));
    EXPECT_TRUE(m == batch.GetW2MemberAt(0));  // the handle follows its content
    EXPECT_EQ(batch.GetW2MemberCount(), 2);

    // Loaded afresh, so both halves start from the same two members and differ only in the
    // removal.
    W2BATCH::CW2BatchType again = doc.LoadRootXML(Batch("", members));
    auto in_place = again.GetW2MemberAt(1);
    again.InsertW2MemberAt(in_place, 0);
    // Three, not two: a new element at index 0 received the content with RecNum 2, and the one it
    // came from stays in its old place, last and empty.
    EXPECT_EQ(again.GetW2MemberCount(), 3);
    EXPECT_EQ(again.ToXMLString(), Batch("",
                                         "<W3Form/><W2Member><RecNum>2</RecNum></W2Member>"
                                         "<W2Member><RecNum>1</RecNum></W2Member><W2Member/>"));
  }
  EXPECT_FALSE(SharedDocument::Held());
}

}  // namespace
