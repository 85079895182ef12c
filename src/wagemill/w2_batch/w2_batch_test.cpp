/*
 * Takes the typed W2Batch classes through building a batch, saving it, loading it back and reading
 * it, and pins what their accessors do on absent, repeated and malformed content. Tests that need
 * a complete batch get it from MakeBatch and write it through Save. The loading tests start from
 * XML text or from files in the test data directory. Typed objects are handles on elements of a
 * tree, so several of them can see the same change. The trees hang on a document shared by the
 * whole process, and the fixture checks after each test that it has been released.
 */
#include "wagemill/w2_batch/w2_batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "schema_facts.h"
#include "test_support.h"
#include "wagemill/runtime/doc.h"
#include "wagemill/runtime/xml_exception.h"
#include "wagemill/schema_types/schema_types.h"

namespace W2BATCH {
namespace {

namespace fs = std::filesystem;
using nexloS::CString;

const char kSchemaLocation[] = "W2Batch.xsd";

// Exposes the shared document, so that every test can check it was freed with its handles.
class SharedDocument : public nexloS::CDoc {
 public:
  // True while either inherited static pointer is set. Deriving from CDoc is what gives access to
  // them, and being static, this needs no object.
  static bool Held() { return m_spDocument || m_spFragment; }

 protected:
  // Empty because no object of this class is created here; only the static Held is called.
  void DeclareNamespaces(nexloS::CNode&) override {}
};

using wagemill_testing::ExpectXmlError;
using wagemill_testing::ReadFile;

// Each search resumes one character after the start of the last match, so overlapping matches
// count too: "aa" occurs twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class W2Batch : public ::testing::Test {
 protected:
  // Runs after the test body has returned, when its local handles are already destroyed. A handle
  // kept as a fixture member would still be alive at this point.
  void TearDown() override {
    EXPECT_FALSE(SharedDocument::Held()) << "the shared document outlived every handle";
  }
  fs::path TempPath(const std::string& name) { return m_dir / name; }

  // A root on a parsed document.
  static CW2BatchType Parse(const std::string& xml) {
    // This document object ends with the function while callers go on reading the returned root,
    // so the tree has to live on through the handle alone.
    CW2BatchDoc doc;
    return CW2BatchType(doc.LoadXML(xml));
  }

  // A whole batch built through the typed API with default-constructed objects, in sequence
  // order: a version, the W-3 section and two members.
  static CW2BatchType MakeBatch() {
    CW2BatchType root;
    root.AddVersion(nexloS::CSchemaString("2004.1"));
    CW3FormType w3;
    w3.AddEIN(CEINType("123456789"));
    w3.AddOtherEIN(CEINType("9876543210"));
    w3.AddTaxPeriodEnd(nexloS::CSchemaDate(CString("2004-12-31")));
    w3.AddKindOfPayer(CKindOfPayerType("941"));
    w3.AddFinalReturnInd(nexloS::CSchemaBoolean(true));
    root.AddW3Form(w3);
    // The second record number lies above 2147483647, the largest signed 32-bit value, and below
    // 4294967295. A conversion that passed through a signed 32-bit integer would therefore show up
    // on reading back.
    const struct {
      const char* ssn;
      unsigned long rec;
    } kMembers[] = {{"111223333", 1}, {"444556666", 3000000000UL}};
    // Children are stored in the order of the Add calls, so SSN has to come before RecNum for the
    // result to fit the schema's sequence.
    for (const auto& m : kMembers) {
      CW2MemberType member;
      member.AddSSN(CSSNType(m.ssn));
      member.AddRecNum(nexloS::CSchemaUnsignedInt(m.rec));
      root.AddW2Member(member);
    }
    return root;
  }

  // Saves through a copy of the configured document, so each use also checks that the root name,
  // namespace and schema location survive copying. The root name has to be set before the save,
  // which otherwise raises an error.
  void Save(CW2BatchType& root, const fs::path& path) {
    CW2BatchDoc doc;
    doc.SetRootElementName(kNamespaceURI, "W2Batch");
    doc.SetSchemaLocation(kSchemaLocation);
    CW2BatchDoc copy(doc);  // document objects carry only their settings
    copy.Save(path.string(), root);
  }

 private:
  wagemill_testing::TempDir m_dir;
};

// ------------------------------------------------------------------------------------------
// End to end

TEST_F(W2Batch, WritesSavesLoadsAndReadsBackEveryValue) {
  const fs::path path = TempPath("batch.xml");
  {
    // The block ends the life of the built root before the file is read, so the values checked
    // further down come from the file.
    CW2BatchType root = MakeBatch();
    Save(root, path);
  }
  const std::string text = ReadFile(path);
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // text begins with the declaration.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
  EXPECT_NE(text.find("<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\""), std::string::npos)
      << text;
  EXPECT_NE(text.find("xsi:schemaLocation=\"http://www.wagemill.com/W2Batch W2Batch.xsd\""),
            std::string::npos)
      << text;
  // The leading space rules out a prefixed attribute such as p:Version.
  EXPECT_NE(text.find(" Version=\"2004.1\""), std::string::npos) << text;
  // Its own namespace and xmlns:xsi, nothing else; no trace of the temporary elements.
  EXPECT_EQ(Occurrences(text, "xmlns"), 2u) << text;
  // Elements of default-constructed objects carry names beginning with "tmp" until they are handed
  // to a parent.
  EXPECT_EQ(text.find("tmp"), std::string::npos) << text;

  CW2BatchDoc doc;
  CW2BatchType root(doc.Load(path.string()));
  EXPECT_EQ(root.GetNodeName(), "W2Batch");
  EXPECT_EQ(CString(root.GetVersion()), "2004.1");
  // Asserted, not just expected, because the getters below raise an error when the child is
  // absent.
  ASSERT_EQ(root.GetW3FormCount(), 1);
  CW3FormType w3 = root.GetW3Form();
  EXPECT_EQ(CString(w3.GetEIN()), "123456789");
  EXPECT_EQ(CString(w3.GetOtherEIN()), "9876543210");
  nexloS::CSchemaDate end = w3.GetTaxPeriodEnd();
  EXPECT_EQ(end.GetYear(), 2004);
  EXPECT_EQ(end.GetMonth(), 12);
  EXPECT_EQ(end.GetDay(), 31);
  EXPECT_EQ(CString(w3.GetKindOfPayer()), "941");
  ASSERT_TRUE(w3.HasFinalReturnInd());
  EXPECT_TRUE(static_cast<bool>(w3.GetFinalReturnInd()));
  ASSERT_EQ(root.GetW2MemberCount(), 2);
  CW2MemberType first = root.GetW2MemberAt(0);
  CW2MemberType second = root.GetW2MemberAt(1);
  EXPECT_EQ(CString(first.GetSSN()), "111223333");
  EXPECT_EQ(static_cast<unsigned long>(first.GetRecNum()), 1u);
  EXPECT_EQ(CString(second.GetSSN()), "444556666");
  EXPECT_EQ(static_cast<unsigned long>(second.GetRecNum()), 3000000000u);
}

TEST_F(W2Batch, SavedDocumentValidatesAgainstTheSchema) {
  const std::string schema = wagemill_test::SchemaPath("W2Batch.xsd");
  const fs::path good = TempPath("good.xml");
  {
    CW2BatchType root = MakeBatch();
    Save(root, good);
  }
  // ValidateFile returns an empty string for a valid file and a message otherwise, so the refusals
  // below are checked as non-empty text.
  EXPECT_EQ(wagemill_test::ValidateFile(schema, good.string()), "");

  // The validator does check: the same content out of sequence order, or with an EIN that
  // breaks its length, is refused.
  const fs::path unordered = TempPath("unordered.xml");
  const fs::path short_ein = TempPath("short_ein.xml");
  {
    CW2BatchType root;
    root.AddVersion(nexloS::CSchemaString("1"));
    CW2MemberType member;
    member.AddSSN(CSSNType("111223333"));
    member.AddRecNum(nexloS::CSchemaUnsignedInt(1));
    root.AddW2Member(member);
    // The batch returned by MakeBatch is gone at the end of this statement, yet w3 still holds its
    // element. AddW3Form then appends the content after the W2Member already present, which is the
    // wrong order.
    CW3FormType w3 = MakeBatch().GetW3Form();
    root.AddW3Form(w3);
    Save(root, unordered);
  }
  {
    CW2BatchType root = MakeBatch();
    CW3FormType w3 = root.GetW3Form();
    // Eight characters where the type requires at least nine; the replacement itself is accepted,
    // and only validation objects.
    w3.ReplaceEINAt(CEINType("12345678"), 0);
    Save(root, short_ein);
  }
  EXPECT_NE(wagemill_test::ValidateFile(schema, unordered.string()), "");
  EXPECT_NE(wagemill_test::ValidateFile(schema, short_ein.string()), "");
}

TEST_F(W2Batch, SavingWithoutRootNameFails) {
  CW2BatchType root = MakeBatch();
  CW2BatchDoc doc;
  // The root is a complete batch, so the missing root name is the only thing that can stop the
  // save. The check below makes sure that no file is left behind.
  ExpectXmlError([&] { doc.Save(TempPath("never.xml").string(), root); },
                 "Call SetRootElementName first");
  EXPECT_FALSE(fs::exists(TempPath("never.xml")));
}

// ------------------------------------------------------------------------------------------
// The generated constants against the schema (the children's bounds and names are checked
// against the vocabulary's tables by WagemillGen.VocabularyTablesMatchTheSchemas)

TEST_F(W2Batch, ConstantsMatchTheSchema) {
  const wagemill_test::SchemaFacts xsd(wagemill_test::SchemaPath("W2Batch.xsd"));
  // Stops here if the schema cannot be read, since the comparisons below would then report
  // misleading differences.
  ASSERT_TRUE(xsd.Loaded());
  EXPECT_EQ(xsd.String("/xs:schema/@targetNamespace"), kNamespaceURI);
  // Comparing the whole list also demands that W2Batch is the only global element.
  EXPECT_EQ(xsd.Strings("/xs:schema/xs:element/@name"), std::vector<std::string>{"W2Batch"});
  EXPECT_STREQ(kRootElementName, "W2Batch");
}

// ------------------------------------------------------------------------------------------
// The accessor pattern, once per kind of child

TEST_F(W2Batch, SimpleElementAccessors) {
  CW3FormType w3;
  EXPECT_EQ(w3.GetEINCount(), 0);
  EXPECT_FALSE(w3.HasEIN());
  // On an empty list the getter and the indexed removal raise "Not found", while RemoveEIN returns
  // quietly.
  ExpectXmlError([&] { w3.GetEIN(); }, "Not found");
  w3.RemoveEIN();  // nothing to remove
  ExpectXmlError([&] { w3.RemoveEINAt(0); }, "Not found");

  // Neither the maximum count nor the facets are enforced.
  w3.AddEIN(CEINType("111111111"));
  w3.AddEIN(CEINType("12"));
  EXPECT_EQ(w3.GetEINCount(), 2);
  EXPECT_EQ(CString(w3.GetEINAt(1)), "12");
  // The list goes from 111111111, 12 to 000000000, 111111111, 12 on the insertion, and the
  // replacement at index 2 then turns 12 into 222222222.
  w3.InsertEINAt(CEINType("000000000"), 0);
  w3.ReplaceEINAt(CEINType("222222222"), 2);
  const char* const kExpected[] = {"000000000", "111111111", "222222222"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CString(w3.GetEINAt(i)), kExpected[i]);
  }
  EXPECT_EQ(CString(w3.GetEIN()), "000000000");
  // With three entries the valid indexes are 0 to 2. A list that has entries reports a bad index
  // differently from an empty one.
  ExpectXmlError([&] { w3.GetEINAt(3); }, "Index out of range");
  ExpectXmlError([&] { w3.ReplaceEINAt(CEINType("x"), 3); }, "Index out of range");

  // Children of other names are untouched by all of this.
  w3.AddOtherEIN(CEINType("333333333"));
  // Removing index 1 moves 222222222 down from index 2. RemoveEIN then takes away both remaining
  // entries, not just the first.
  w3.RemoveEINAt(1);
  EXPECT_EQ(CString(w3.GetEINAt(1)), "222222222");
  w3.RemoveEIN();
  EXPECT_EQ(w3.GetEINCount(), 0);
  EXPECT_FALSE(w3.HasEIN());
  EXPECT_EQ(w3.GetOtherEINCount(), 1);
  // The opening bracket keeps this from matching inside "<OtherEIN".
  EXPECT_EQ(w3.ToXMLString().find("<EIN"), std::string::npos) << w3.ToXMLString();
  EXPECT_NE(w3.ToXMLString().find("<OtherEIN xmlns=\"http://www.wagemill.com/W2Batch\">"
                                  "333333333</OtherEIN>"),
            std::string::npos)
      << w3.ToXMLString();
}

TEST_F(W2Batch, ComplexElementAccessors) {
  CW2BatchType root;
  // Reading an absent child raises an error; it does not create the child.
  ExpectXmlError([&] { root.GetW3Form(); }, "Not found");
  CW2MemberType member;
  EXPECT_EQ(member.GetNodeName().rfind("tmp", 0), 0u);
  member.AddSSN(CSSNType("111223333"));
  root.AddW2Member(member);
  // The object now designates the new child: changes through it change the tree.
  EXPECT_EQ(member.GetNodeName(), "W2Member");
  member.AddRecNum(nexloS::CSchemaUnsignedInt(7));
  EXPECT_EQ(static_cast<unsigned long>(root.GetW2Member().GetRecNum()), 7u);
  // Every GetW2Member is a handle on the same element.
  CW2MemberType a = root.GetW2Member();
  CW2MemberType b = root.GetW2Member();
  a.ReplaceRecNumAt(nexloS::CSchemaUnsignedInt(8), 0);
  EXPECT_EQ(static_cast<unsigned long>(b.GetRecNum()), 8u);

  // Handing the same object over twice: the first element is left empty, a new last one holds
  // the content.
  root.AddW2Member(member);
  ASSERT_EQ(root.GetW2MemberCount(), 2);
  EXPECT_EQ(root.GetW2MemberAt(0).GetSSNCount(), 0);
  EXPECT_EQ(root.GetW2MemberAt(0).GetRecNumCount(), 0);
  EXPECT_EQ(CString(root.GetW2MemberAt(1).GetSSN()), "111223333");
  EXPECT_EQ(static_cast<unsigned long>(root.GetW2MemberAt(1).GetRecNum()), 8u);

  // A second object on the temporary element still designates it after the hand-over: it is
  // left empty, under its temporary name, free-standing in the shared fragment, while the
  // content moved on.
  CW2MemberType shared;
  shared.AddSSN(CSSNType("444444444"));
  CW2MemberType copy = shared;
  root.AddW2Member(shared);
  EXPECT_EQ(shared.GetNodeName(), "W2Member");
  EXPECT_EQ(copy.GetNodeName().rfind("tmp", 0), 0u);
  EXPECT_EQ(copy.GetSSNCount(), 0);
  EXPECT_EQ(copy.GetDOMNode()->parentNode()->nodeTypeString(), "documentfragment");
  EXPECT_EQ(CString(root.GetW2MemberAt(2).GetSSN()), "444444444");
  // Leaves two members, the emptied one and 111223333, as the start for the steps below.
  root.RemoveW2MemberAt(2);

  CW2MemberType first;
  first.AddSSN(CSSNType("000000000"));
  // The insertion gives 000000000, empty, 111223333; the replacement at index 1 then fills the
  // middle place with 999999999.
  root.InsertW2MemberAt(first, 0);
  CW2MemberType replacement;
  replacement.AddSSN(CSSNType("999999999"));
  root.ReplaceW2MemberAt(replacement, 1);
  ASSERT_EQ(root.GetW2MemberCount(), 3);
  EXPECT_EQ(CString(root.GetW2MemberAt(0).GetSSN()), "000000000");
  EXPECT_EQ(CString(root.GetW2MemberAt(1).GetSSN()), "999999999");
  EXPECT_EQ(CString(root.GetW2MemberAt(2).GetSSN()), "111223333");
  ExpectXmlError([&] { root.GetW2MemberAt(3); }, "Index out of range");
  CW2MemberType unplaced;
  ExpectXmlError([&] { root.ReplaceW2MemberAt(unplaced, 3); }, "Index out of range");
  root.RemoveW2MemberAt(0);
  EXPECT_EQ(CString(root.GetW2Member().GetSSN()), "999999999");
  // Removes both members that are left, 999999999 and 111223333.
  root.RemoveW2Member();
  EXPECT_FALSE(root.HasW2Member());

  // Two W3Form children although at most one is allowed; GetW3Form reads the first.
  CW3FormType w3a;
  w3a.AddEIN(CEINType("111111111"));
  CW3FormType w3b;
  w3b.AddEIN(CEINType("222222222"));
  root.AddW3Form(w3a);
  root.AddW3Form(w3b);
  EXPECT_EQ(root.GetW3FormCount(), 2);
  // The maximum is only reported: it stays 1 although two children are present.
  EXPECT_EQ(CW2BatchType::GetW3FormMaxCount(), 1);
  EXPECT_EQ(CString(root.GetW3Form().GetEIN()), "111111111");
}

TEST_F(W2Batch, VersionIsAnAttributeInNoNamespace) {
  const CString v1("1"), v2("2"), v3("3");
  CW2BatchType root;
  // Absent.
  EXPECT_EQ(root.GetVersionCount(), 0);
  EXPECT_FALSE(root.HasVersion());
  ExpectXmlError([&] { root.GetVersion(); }, "Index out of range");
  ExpectXmlError([&] { root.ReplaceVersionAt(v1, 0); }, "Not found");
  // The index is checked before presence: with no attribute set, index 1 gives the index error,
  // while replacing at index 0 gives "Not found".
  ExpectXmlError([&] { root.GetVersionAt(1); }, "Index must be zero");
  ExpectXmlError([&] { root.ReplaceVersionAt(v1, 1); }, "Index must be zero");
  // Both removals pass silently on an absent attribute, unlike RemoveEINAt on an empty list.
  root.RemoveVersion();
  root.RemoveVersionAt(0);
  EXPECT_EQ(root.GetVersionCount(), 0);

  // A second AddVersion replaces the first; the insert index is ignored.
  root.AddVersion(v1);
  root.AddVersion(v2);
  EXPECT_EQ(root.GetVersionCount(), 1);
  EXPECT_EQ(CString(root.GetVersion()), "2");
  root.InsertVersionAt(v3, 5);
  EXPECT_EQ(root.GetVersionCount(), 1);
  EXPECT_EQ(CString(root.GetVersionAt(0)), "3");
  root.ReplaceVersionAt(v1, 0);
  EXPECT_EQ(CString(root.GetVersion()), "1");
  ExpectXmlError([&] { root.GetVersionAt(1); }, "Index must be zero");
  ExpectXmlError([&] { root.ReplaceVersionAt(v1, 1); }, "Index must be zero");
  const std::string xml = root.ToXMLString();
  EXPECT_NE(xml.find(" Version=\"1\""), std::string::npos) << xml;
  // Confirms that the value was not written as a child element.
  EXPECT_EQ(xml.find("<Version"), std::string::npos) << xml;

  root.RemoveVersionAt(3);  // the index is ignored
  EXPECT_FALSE(root.HasVersion());
  root.AddVersion(v1);
  root.RemoveVersion();
  EXPECT_EQ(root.GetVersionCount(), 0);
}

// ------------------------------------------------------------------------------------------
// Loading

TEST_F(W2Batch, ChildrenAreFoundOnlyInTheNamespaceWithoutPrefix) {
  struct Case {
    const char* what;
    const char* xml;
  };
  // The namespace has to match character for character, so a trailing slash or a change of case is
  // enough to hide the children. The prefixed case has the right namespace and still finds
  // nothing.
  const Case kCases[] = {
      {"no namespace", "<W2Batch Version='1'><W3Form/><W2Member/></W2Batch>"},
      {"trailing slash",
       "<W2Batch xmlns='http://www.wagemill.com/W2Batch/'><W3Form/><W2Member/></W2Batch>"},
      {"other case",
       "<W2Batch xmlns='http://www.wagemill.com/w2batch'><W3Form/><W2Member/></W2Batch>"},
      {"prefixed",
       "<w:W2Batch xmlns:w='http://www.wagemill.com/W2Batch'><w:W3Form/><w:W2Member/>"
       "</w:W2Batch>"},
      {"another vocabulary",
       "<PayrollFormInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'><FormInfo/>"
       "</PayrollFormInfo>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A foreign root does not make parsing or construction fail; the lookups simply come back
    // empty.
    CW2BatchType root = Parse(c.xml);
    EXPECT_EQ(root.GetW3FormCount(), 0);
    EXPECT_EQ(root.GetW2MemberCount(), 0);
    EXPECT_FALSE(root.HasW3Form());
  }
  // Same names in the right namespace are found, which is what the cases above differ from.
  CW2BatchType right =
      Parse("<W2Batch xmlns='http://www.wagemill.com/W2Batch'><W3Form/><W2Member/></W2Batch>");
  EXPECT_EQ(right.GetW3FormCount(), 1);
  EXPECT_EQ(right.GetW2MemberCount(), 1);

  // Version is found only as an unprefixed attribute in no namespace.
  CW2BatchType versions = Parse(
      "<W2Batch xmlns='http://www.wagemill.com/W2Batch' xmlns:p='urn:p' p:Version='1'>"
      "<Version>2</Version></W2Batch>");
  // Neither candidate counts: p:Version belongs to the namespace urn:p, and the other Version is
  // an element.
  EXPECT_EQ(versions.GetVersionCount(), 0);
  EXPECT_FALSE(versions.HasVersion());
}

TEST_F(W2Batch, FileThatIsNotWellFormedRaisesTheParserReason) {
  const std::string dir = WAGEMILL_TESTDATA_DIR;
  CW2BatchDoc doc;
  // Load's message begins with the file's name; the parser's reason follows unchanged.
  ExpectXmlError([&] { doc.Load(dir + "/w2_batch_not_well_formed.xml"); },
                 dir +
                     "/w2_batch_not_well_formed.xml: Opening and ending tag mismatch: W2Member "
                     "line 4 and W2Batch, at line 5, column 11.");
  ExpectXmlError(
      [&] { doc.Load(dir + "/absent.xml"); },
      dir + "/absent.xml: Cannot open '" + dir + "/absent.xml': No such file or directory.");
  // Text in memory has no file name, so the message starts with the parser's reason. Column 33 is
  // the slash right after the second attribute.
  ExpectXmlError([&] { doc.LoadXML("<W2Batch Version='1' Version='2'/>"); },
                 "Attribute Version redefined, at line 1, column 33.");
}

TEST_F(W2Batch, ValuesThatBreakTheirTypesReadAsZeroValues) {
  CW2BatchDoc doc;
  // Loading checks only that the XML is well formed, so values that break their types get this
  // far.
  CW2BatchType root(doc.Load(std::string(WAGEMILL_TESTDATA_DIR) + "/w2_batch_bad_values.xml"));
  EXPECT_EQ(CString(root.GetVersion()), "this version text is far too long");
  CW3FormType w3 = root.GetW3Form();
  CEINType ein = w3.GetEIN();
  EXPECT_EQ(CString(ein), "12");
  // The facet is applied only by this explicit call: "12" has 2 characters and the minimum is 9.
  ExpectXmlError(
      [&] { ein.Validate(); },
      "VALIDATION ERROR: CEINType value length 2 < min length 9 (counted in characters).\n");
  EXPECT_EQ(CString(w3.GetOtherEIN()), "");
  // A bad value raises no error here. Strings keep their text, while the date gives year -1, the
  // boolean false and the number 0, so a caller cannot tell this 0 from a stored one.
  EXPECT_EQ(w3.GetTaxPeriodEnd().GetYear(), -1);  // an invalid date
  EXPECT_EQ(CString(w3.GetKindOfPayer()), "none of the known kinds");
  EXPECT_FALSE(static_cast<bool>(w3.GetFinalReturnInd()));
  CW2MemberType member = root.GetW2Member();
  EXPECT_EQ(CString(member.GetSSN()), "abc");
  EXPECT_EQ(static_cast<unsigned long>(member.GetRecNum()), 0u);
}

}  // namespace
}  // namespace W2BATCH
