// Our own reader against libxml2's: a table of malformed and valid documents, each read by our
// reader alone and by libxml2's alone, with the verdicts each must give and, for the documents
// both read, the same tree; and each read by ours in pieces of a few bytes, which must give
// what reading it whole gives. The table is also the seed corpus of the differential fuzz
// target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dom_describe.h"
#include "test_support.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/limits.h"
#include "wagemill/runtime/dom/reader.h"

namespace nexloS {
namespace {

using internal::ReaderChoice;
using wagemill_testing::LoadOutcome;
using wagemill_testing::TempDir;
using namespace std::string_literals;

enum Verdict {
  kRead,      // both read it, ours first
  kRefused,   // libxml2 refuses it; ours declines
  kLeftOver,  // ours leaves it to libxml2, which reads it
};
struct Case {
  const char* name;
  std::string text;
  Verdict verdict;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Attributes(int n, const std::string& name) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " " + name + std::to_string(i) + "='v'";
  return s;
}

const std::vector<Case>& Table() {
  static const std::vector<Case> cases = {
      // Malformed, each refused by libxml2.
      {"empty", "", kRefused},
      {"only_space", " \n", kRefused},
      {"two_roots", "<a/><b/>", kRefused},
      {"duplicate_attribute", "<a x='1' x='2'/>", kRefused},
      {"duplicate_expanded", "<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", kRefused},
      {"duplicate_declaration", "<a xmlns:p='u' xmlns:p='v'/>", kRefused},
      {"duplicate_default", "<a xmlns='u' xmlns='v'/>", kRefused},
      {"lt_in_value", "<a x='a<b'/>", kRefused},
      {"undefined_entity", "<a>&foo;</a>", kRefused},
      {"undefined_entity_in_value", "<a x='&nbsp;'/>", kRefused},
      {"bare_amp", "<a>fish & chips</a>", kRefused},
      {"bare_amp_in_value", "<a x='a&b'/>", kRefused},
      {"unterminated_reference", "<a>&amp</a>", kRefused},
      {"bad_utf8", "<a>\xC3\x28</a>", kRefused},
      {"overlong_utf8", "<a>\xC0\xAF</a>", kRefused},
      // libxml2's push parser checks only the form of UTF-8 in CDATA.
      {"overlong_utf8_in_cdata", "<a><![CDATA[x\xC1\xBCy]]></a>", kRefused},
      {"overlong_utf8_in_cdata_3", "<a><![CDATA[\xE0\x86\x86]]></a>", kRefused},
      {"truncated_utf8", "<a>\xE2\x82</a>", kRefused},
      {"surrogate_utf8", "<a>\xED\xA0\x80</a>", kRefused},
      {"beyond_unicode", "<a>\xF4\x90\x80\x80</a>", kRefused},
      {"noncharacter_fffe", "<a>\xEF\xBF\xBE</a>", kRefused},
      {"bad_utf8_in_name", "<a\xC3>x</a\xC3>", kRefused},
      {"control_character", "<a>\x01</a>", kRefused},
      {"control_in_value", "<a x='\x1F'/>", kRefused},
      {"nul_character", "<a>\0</a>"s, kRefused},
      {"reference_to_nul", "<a>&#0;</a>", kRefused},
      {"reference_to_control", "<a>&#x1;</a>", kRefused},
      {"reference_to_surrogate", "<a>&#xD800;</a>", kRefused},
      {"reference_beyond_unicode", "<a>&#x110000;</a>", kRefused},
      {"reference_upper_x", "<a>&#X41;</a>", kRefused},
      {"reference_without_digits", "<a>&#;</a>", kRefused},
      {"cdata_end_in_text", "<a>x]]>y</a>", kRefused},
      {"cdata_end_far_in_text", "<a>0123456789abcdef]]>y</a>", kRefused},
      {"double_hyphen_in_comment", "<a><!-- a -- b --></a>", kRefused},
      {"comment_ending_in_hyphen", "<a><!-- a ---></a>", kRefused},
      {"doctype", "<!DOCTYPE a><a/>", kRefused},
      {"doctype_with_entity", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", kRefused},
      {"too_deep", Repeat("<a>", 257) + Repeat("</a>", 257), kRefused},
      {"too_deep_empty",
       Repeat("<a>", nexloS::dom::kMaxDepth) + "<b/>" + Repeat("</a>", nexloS::dom::kMaxDepth),
       kRefused},
      {"too_many_attributes", "<a" + Attributes(nexloS::dom::kMaxAttributes + 1, "a") + "/>",
       kRefused},
      {"too_many_declarations",
       "<a" + Attributes(nexloS::dom::kMaxNamespaces + 1, "xmlns:p") + "/>", kRefused},
      {"unbound_element_prefix", "<p:a/>", kRefused},
      {"unbound_attribute_prefix", "<a p:x='1'/>", kRefused},
      {"prefix_out_of_scope", "<a><b xmlns:p='u'/><p:c/></a>", kRefused},
      {"xmlns_prefix_declared", "<a xmlns:xmlns='u'/>", kRefused},
      {"xml_prefix_elsewhere", "<a xmlns:xml='u'/>", kRefused},
      {"xml_namespace_as_default", "<a xmlns='http://www.w3.org/XML/1998/namespace'/>", kRefused},
      {"empty_prefixed_namespace", "<a xmlns:p=''/>", kRefused},
      {"bad_namespace_uri", "<a xmlns='http://[x'/>", kRefused},
      {"qname_two_colons", "<a:b:c xmlns:a='u'/>", kRefused},
      {"qname_leading_colon", "<:a/>", kRefused},
      {"mismatched_end_tag", "<a></b>", kRefused},
      {"end_tag_longer", "<a></ab>", kRefused},
      {"unclosed_element", "<a><b></b>", kRefused},
      {"text_before_root", "x<a/>", kRefused},
      {"text_after_root", "<a/>x", kRefused},
      {"reference_after_root", "<a/>&amp;", kRefused},
      {"cdata_outside_root", "<![CDATA[x]]><a/>", kRefused},
      {"declaration_later", "<a/><?xml version='1.0'?>", kRefused},
      {"declaration_after_space", " <?xml version='1.0'?><a/>", kRefused},
      {"declaration_without_version", "<?xml encoding='UTF-8'?><a/>", kRefused},
      {"declaration_unclosed", "<?xml version='1.0'<a/>", kRefused},
      {"pi_target_xml", "<a><?XmL x?></a>", kRefused},
      {"pi_target_with_colon", "<a><?p:q x?></a>", kRefused},
      {"pi_without_space", "<a><?pi\x01?></a>", kRefused},
      {"attributes_without_space", "<a x='1'y='2'/>", kRefused},
      {"attribute_without_value", "<a x/>", kRefused},
      {"unquoted_value", "<a x=1/>", kRefused},
      {"lt_in_text", "<a><</a>", kRefused},
      {"bad_name_start", "<1a/>", kRefused},
      {"non_name_character", "<a\xC2\xA0/>", kRefused},
      {"comment_unclosed", "<a><!-- x</a>", kRefused},
      {"cdata_unclosed", "<a><![CDATA[x</a>", kRefused},
      {"bad_markup", "<a><!ELEMENT a ANY></a>", kRefused},
      // Read by both.
      {"element", "<a/>", kRead},
      {"declaration", "<?xml version=\"1.0\"?><a/>", kRead},
      {"declaration_full", "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<a/>", kRead},
      {"declaration_lower_case_encoding", "<?xml version = '1.0' encoding = 'utf-8'?><a/>", kRead},
      {"declaration_standalone_no", "<?xml version='1.0' standalone='no' ?><a/>", kRead},
      {"declaration_other_encoding", "<?xml version='1.0' encoding='ISO-8859-1'?><a>x</a>", kRead},
      {"byte_order_mark_in_text", "\xEF\xBB\xBF<a/>", kRefused},  // loadXML takes no mark
      {"crlf", "<a>\r\n  <b x='1\r\n2\r3'>t\rx\r\n</b>\r\n</a>\r\n", kRead},
      {"character_references", "<a>&#65;&#x42;&#x1F600;&#0065;&lt;&gt;&amp;&apos;&quot;</a>",
       kRead},
      {"reference_leading_zeros", "<a x='&#x000000041;'>&#00000000066;&#x0000000043;</a>", kRead},
      {"reference_to_cr", "<a x='&#13;&#10;&#9;'>&#13;&#13;\n</a>", kRead},
      {"attribute_entities", "<a x='&lt;&amp;&#38;#38;' y='\"' z=\"'\" w='a\tb\nc'/>", kRead},
      {"cdata", "<a><![CDATA[<x>&amp;]]]></a>", kRead},
      {"cdata_empty_between_text", "<a>x<![CDATA[]]>y</a>", kRead},
      {"cdata_empty_alone", "<a><![CDATA[]]></a>", kRead},
      {"cdata_empty_beside_cdata", "<a><![CDATA[]]><![CDATA[x]]><![CDATA[]]>y</a>", kRead},
      {"cdata_empty_in_leaf", "<r>\n  <a>1</a>\n  <b><![CDATA[]]></b>\n</r>", kRead},
      {"cdata_twice", "<a><![CDATA[a]]><![CDATA[b]]></a>", kRead},
      {"cdata_among_text", "<a>a<![CDATA[b]]>c<b/>d</a>", kRead},
      {"processing_instructions", "<?pi data?><a><?x?><?y   z ? >?></a><?post ?>", kRead},
      {"stylesheet_instruction", "<?xml-stylesheet href='a.xsl'?><a/>", kRead},
      {"comments_around_root", "<!--c--><a><!----><!-- - --></a><!--d-->\n", kRead},
      {"namespaces",
       "<a xmlns='u' xmlns:p='v'><p:b p:x='1' x='2'/><c xmlns=''/><p:d xmlns:p='w'/></a>", kRead},
      {"namespace_redeclared", "<p:a xmlns:p='u'><p:b xmlns:p='u'><p:c/></p:b></p:a>", kRead},
      {"same_local_other_namespace", "<a xmlns:p='u' xmlns:q='v' p:x='1' q:x='2' x='3'/>", kRead},
      {"declaration_after_use", "<p:a p:x='1' xmlns:p='u'/>", kRead},
      {"xml_prefix", "<a xml:lang='en' xml:space='preserve'><xml:b/></a>", kRead},
      {"namespace_uri_with_reference", "<a xmlns='http://x/?a=1&amp;b=2'/>", kRead},
      {"relative_namespace_uri", "<a xmlns='rel/ative'/>", kRead},
      {"non_ascii_names", "<\xC3\xA9 a\xC2\xB7x='1'>\xC3\xBC</\xC3\xA9>", kRead},
      {"non_ascii_prefixed", "<a:\xC3\xB1 xmlns:a='u'>\xF0\x9F\x98\x80</a:\xC3\xB1>", kRead},
      {"layout", "<a>\n  <b/>\n  <c>t</c>\n\t<d>\n  </d>\n</a>", kRead},
      {"space_in_tags", "<a\n x = '1'\t/>", kRead},
      {"space_in_end_tag", "<a></a \n>", kRead},
      {"brackets_in_text", "<a>]] ] ]]&gt; > x]</a>", kRead},
      {"gt_in_value", "<a x='>'/>", kRead},
      // Names the reader guesses from the siblings before, followed by names that start with
      // the guess or that the guess starts with.
      {"guess_is_a_prefix",
       "<r><a/><b/><a/><bc/><a/><b:x xmlns:b='u'/><a/><b\xC3\xA9/><a/><b\t/><a/><b/></r>", kRead},
      {"name_is_a_prefix_of_guess",
       "<r><x>1</x><ab>2</ab><x>3</x><a>4</a><x>5</x><ab y='1'/><x/><abc/></r>", kRead},
      {"same_sibling_other_parent",
       "<r><p><a/><b/></p><q><a/><c/></q><p><a/><b/></p><q><a/><c/></q></r>", kRead},
      {"guessed_name_left_open", "<r><a></a><b></b><a></a><b></r>", kRefused},
      {"deepest", Repeat("<a>", nexloS::dom::kMaxDepth) + Repeat("</a>", nexloS::dom::kMaxDepth),
       kRead},
      {"widest",
       "<a" + Attributes(nexloS::dom::kMaxAttributes, "a") +
           Attributes(nexloS::dom::kMaxNamespaces, "xmlns:p") + "/>",
       kRead},
      {"mixed_content", "<a>x<b>y</b>z<!--c-->w<?p?>v</a>", kRead},
      // A leaf's text, held beside its packed siblings' until the leaf shows it is a node.
      {"leaf_text_then_node",
       "<r><a>1</a><b>x<![CDATA[y]]></b><a>2</a><c>x<d/>y</c><a>3</a><e>x<!--c--></e>"
       "<a>4</a><f>x<?p?></f><a>5</a><g>x&amp;y&#65;z</g></r>",
       kRead},
      {"leaf_text_too_long_to_pack",
       "<r><a>1</a><b>" + std::string(70000, 'x') + "</b><a>2</a></r>", kRead},
      // Layout text, and text that is almost layout, before and after every kind of node.
      {"layout_beside_nodes",
       "<r x='1'>\n  <![CDATA[x]]>\n\t<!--c-->\n<a>\n  </a><b x='1'>\t\t</b>\n <c/> \n<d/>"
       "\n  &amp;\n  <e/>\n\n<f/>  \t<g/>\n</r>",
       kRead},
      {"layout_runs_long",
       "<r>\n" + std::string(300, ' ') + "<a/>\n" + std::string(5000, '\t') + "<b/>" +
           std::string(4095, ' ') + "</r>",
       kRead},
      // What text holds, away from tags, where a piece may end inside each.
      {"text_far_from_tags",
       "<a>0123456789]]]0123456789\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 &amp;&#65;&#x1F600; "
       "\r\n\r\r\n0123456789]</a>",
       kRead},
      {"w2_batch",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<W2Batch xmlns=\"http://www.nexlos.com/schemas/w2batch\">\n"
       "  <Members>\n    <Member>\n      <EmployeeId>E-1</EmployeeId>\n"
       "      <Wages>1234.56</Wages>\n    </Member>\n  </Members>\n</W2Batch>\n",
       kRead},
      {"payroll_form_info",
       "<?xml version=\"1.0\"?>\n<pfi:PayrollFormInfo "
       "xmlns:pfi=\"http://www.nexlos.com/schemas/payrollforminfo\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
       "\t<pfi:Employee xsi:nil=\"false\" id=\"7\">O&apos;Brien &amp; Sons</pfi:Employee>\r\n"
       "</pfi:PayrollFormInfo>",
       kRead},
      // Well-formed, but ours leaves them to libxml2.
      {"declaration_version_1_1", "<?xml version='1.1'?><a/>", kLeftOver},
      {"carriage_return_in_comment", "<a><!-- x\r\ny --></a>", kLeftOver},
      {"carriage_return_in_cdata", "<a><![CDATA[x\r\ny]]></a>", kLeftOver},
      {"xml_prefix_declared", "<a xmlns:xml='http://www.w3.org/XML/1998/namespace'/>", kLeftOver},
  };
  return cases;
}

// The pieces our reader is made to take its input in, besides whole: short enough for a piece
// to end inside every construct of the table's documents, at every offset in the short ones.
constexpr std::size_t kPieces[] = {1, 2, 3, 7};

// Loads through load (a path) or loadXML (text) with that reader choice and size of pieces (0:
// as a host loads); *own_built says whether our reader built the tree.
LoadOutcome LoadBy(const std::string& text, ReaderChoice choice, bool* own_built = nullptr,
                   std::size_t pieces = 0, bool is_path = false) {
  const ReaderChoice before = internal::SetReaderChoice(choice);
  const std::size_t pieces_before = internal::SetReaderChunk(pieces);
  const std::uint64_t builds = internal::OwnReaderBuilds();
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  const bool loaded = is_path ? doc->load(text) : doc->loadXML(text);
  if (own_built) *own_built = internal::OwnReaderBuilds() != builds;
  internal::SetReaderChunk(pieces_before);
  internal::SetReaderChoice(before);
  return wagemill_testing::Outcome(doc, loaded);
}

void ExpectSameOutcome(const LoadOutcome& a, const LoadOutcome& b, const std::string& what) {
  EXPECT_EQ(a.loaded, b.loaded) << what;
  EXPECT_EQ(a.reason, b.reason) << what;
  EXPECT_EQ(a.code, b.code) << what;
  EXPECT_EQ(a.line, b.line) << what;
  EXPECT_EQ(a.column, b.column) << what;
  EXPECT_EQ(a.tree, b.tree) << what;
  EXPECT_EQ(a.xml, b.xml) << what;
}

// Our reader in pieces takes what it takes whole, and gives the same tree or, falling back to
// libxml2, the same refusal.
template <std::size_t N = 4>
void ExpectSameInPieces(const std::string& text, const std::string& what, bool is_path = false,
                        const std::size_t (&sizes)[N] = kPieces) {
  bool whole_built = false;
  const LoadOutcome whole = LoadBy(text, ReaderChoice::kBoth, &whole_built, 0, is_path);
  for (const std::size_t pieces : sizes) {
    const std::string where = what + ", in pieces of " + std::to_string(pieces);
    bool built = false;
    const LoadOutcome outcome = LoadBy(text, ReaderChoice::kBoth, &built, pieces, is_path);
    EXPECT_EQ(built, whole_built) << where;
    ExpectSameOutcome(outcome, whole, where);
  }
}

// Compares our reader alone, libxml2's alone and the two in turn on text.
void ExpectVerdict(const std::string& text, Verdict verdict, const std::string& what) {
  bool built = false;
  const LoadOutcome both = LoadBy(text, ReaderChoice::kBoth, &built);
  const LoadOutcome own = LoadBy(text, ReaderChoice::kOwnOnly);
  const LoadOutcome theirs = LoadBy(text, ReaderChoice::kLibxmlOnly);
  EXPECT_EQ(built, verdict == kRead) << what;
  EXPECT_EQ(own.loaded, verdict == kRead) << what << ": " << own.reason;
  EXPECT_EQ(theirs.loaded, verdict != kRefused) << what << ": " << theirs.reason;
  EXPECT_EQ(both.loaded, theirs.loaded) << what;
  if (!own.loaded) {
    EXPECT_EQ(own.reason, internal::kDeclinedReason + "."s) << what;
  } else {
    EXPECT_EQ(own.tree, theirs.tree) << what;
    EXPECT_EQ(own.xml, theirs.xml) << what;
  }
  // A refusal is libxml2's, word for word and place for place.
  EXPECT_EQ(both.reason, theirs.reason) << what;
  EXPECT_EQ(both.code, theirs.code) << what;
  EXPECT_EQ(both.line, theirs.line) << what;
  EXPECT_EQ(both.column, theirs.column) << what;
  EXPECT_EQ(both.tree, theirs.tree) << what;
}

TEST(OwnReader, TableGivesLibxml2sVerdictAndTree) {
  for (const Case& c : Table()) ExpectVerdict(c.text, c.verdict, c.name);
}

TEST(OwnReader, TableReadInPiecesGivesWhatItGivesWhole) {
  for (const Case& c : Table()) ExpectSameInPieces(c.text, c.name);
}

// Both readers feed one builder, so the comparisons above cannot see a fault of its packing:
// a packed tree must read as the nodes one by one would, whichever reader built it.
TEST(OwnReader, TableGivesTheSameTreePackedOrNot) {
  for (const Case& c : Table()) {
    if (c.verdict == kRefused) continue;
    for (const ReaderChoice choice : {ReaderChoice::kOwnOnly, ReaderChoice::kLibxmlOnly}) {
      if (c.verdict == kLeftOver && choice == ReaderChoice::kOwnOnly) continue;
      const bool before = internal::SetPacking(false);
      const LoadOutcome nodes = LoadBy(c.text, choice);
      internal::SetPacking(true);
      const LoadOutcome packed = LoadBy(c.text, choice);
      internal::SetPacking(before);
      ExpectSameOutcome(
          packed, nodes,
          std::string(c.name) + (choice == ReaderChoice::kOwnOnly ? ", ours" : ", libxml2's"));
    }
  }
}

// Each node as kind, name and text, children in brackets: what the tests below expect.
std::string Shape(const IXMLDOMNodePtr& n) {
  std::string out;
  switch (n->nodeType()) {
    case NODE_ELEMENT:
      out = n->nodeName();
      break;
    case NODE_TEXT:
      return "'" + n->text() + "'";
    case NODE_CDATA_SECTION:
      return "cdata'" + n->text() + "'";
    case NODE_COMMENT:
      return "comment'" + n->text() + "'";
    default:
      return n->nodeTypeString() + "'" + n->text() + "'";
  }
  if (!n->hasChildNodes()) return out;
  out += "(";
  for (IXMLDOMNodePtr c = n->firstChild(); c; c = c->nextSibling())
    out += Shape(c) + (c->nextSibling() ? " " : "");
  return out + ")";
}

// An empty CDATA section is a node with empty text wherever libxml2's own tree has one: beside
// text, alone in an element (which is then neither an empty element nor a leaf to pack), and
// gathered into the sections beside it. Both readers, packing on and off; it is written back
// (adjacent sections as the one node they became).
TEST(OwnReader, EmptyCdataSectionIsANode) {
  const struct {
    const char* text;
    const char* shape;    // of the root, as libxml2's own tree has it
    const char* written;  // null: the text as it was
  } cases[] = {
      {"<a><![CDATA[]]></a>", "a(cdata'')", nullptr},
      {"<a>x<![CDATA[]]>y</a>", "a('x' cdata'' 'y')", nullptr},
      {"<a><![CDATA[]]><![CDATA[]]></a>", "a(cdata'')", "<a><![CDATA[]]></a>"},
      {"<a><![CDATA[]]><![CDATA[b]]><![CDATA[]]>c</a>", "a(cdata'b' 'c')", "<a><![CDATA[b]]>c</a>"},
      {"<a><!--c--><![CDATA[]]><?p?></a>", "a(comment'c' cdata'' processinginstruction'')",
       nullptr},
      {"<a>\n  <![CDATA[]]>\n</a>", "a('\n  ' cdata'' '\n')", nullptr},
      {"<r>\n  <a>1</a>\n  <b><![CDATA[]]></b>\n  <c/>\n</r>",
       "r('\n  ' a('1') '\n  ' b(cdata'') '\n  ' c '\n')", nullptr},
      {"<r><a><![CDATA[]]></a><b/></r>", "r(a(cdata'') b)", nullptr},
      {"<r><a><![CDATA[]]>x</a></r>", "r(a(cdata'' 'x'))", nullptr},
  };
  for (const auto& c : cases) {
    for (const ReaderChoice choice : {ReaderChoice::kOwnOnly, ReaderChoice::kLibxmlOnly}) {
      for (const bool pack : {true, false}) {
        const std::string what = std::string(c.text) +
                                 (choice == ReaderChoice::kOwnOnly ? ", ours" : ", libxml2's") +
                                 (pack ? ", packed" : ", unpacked");
        const ReaderChoice choice_before = internal::SetReaderChoice(choice);
        const bool pack_before = internal::SetPacking(pack);
        IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
        const bool loaded = doc->loadXML(c.text);
        internal::SetPacking(pack_before);
        internal::SetReaderChoice(choice_before);
        ASSERT_TRUE(loaded) << what << ": " << doc->parseError()->reason();
        EXPECT_EQ(CheckTree(doc), "") << what;
        // Written before the walk, which would turn packed leaves into nodes.
        EXPECT_EQ(doc->xml(), c.written ? c.written : c.text) << what;
        EXPECT_EQ(Shape(doc->documentElement()), c.shape) << what;
      }
    }
  }
}

// Every line end in a CDATA section reads as a line feed, as libxml2's own tree and every
// reader have it, however libxml2's push parser hands the section on: whole, or in pieces when
// a chunk of the input ends inside it (its pieces are 300 bytes; the first here ends on the
// '\r' of a "\r\n"). A line feed that opens the next section is its own.
TEST(OwnReader, CdataLineEndsReadAsLineFeeds) {
  constexpr std::size_t kChunk = nexloS::dom::kReadChunk;
  // A document whose CDATA section starts at that offset, holding body.
  const auto at = [](std::size_t offset, const std::string& body) {
    const std::string head = "<a><!--";
    return head + std::string(offset - head.size() - 3, '.') + "--><![CDATA[" + body + "]]></a>";
  };
  const std::string cs(299, 'c'), ds(1000, 'd');
  const struct {
    const char* what;
    std::string text;
    std::string cdata;
  } cases[] = {
      {"whole", "<a><![CDATA[x\r\ny\rz\r]]></a>", "x\ny\nz\n"},
      {"two sections", "<a><![CDATA[x\r]]><![CDATA[\ny\r\n]]></a>", "x\n\ny\n"},
      {"in pieces", at(kChunk - 500, cs + "\r\n" + ds), cs + "\n" + ds},
      {"in pieces, lone", at(kChunk - 500, cs + "\r" + ds), cs + "\n" + ds},
      {"a chunk ending on the \\r", at(kChunk - 9 - 300, cs + "\r\n" + ds), cs + "\n" + ds},
  };
  for (const auto& c : cases) {
    IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
    ASSERT_TRUE(doc->loadXML(c.text)) << c.what << ": " << doc->parseError()->reason();
    const IXMLDOMNodePtr cdata = doc->documentElement()->lastChild();
    ASSERT_EQ(cdata->nodeType(), NODE_CDATA_SECTION) << c.what;
    EXPECT_EQ(cdata->text(), c.cdata) << c.what;
    // One node, after the comment if there is one.
    const IXMLDOMNodePtr before = cdata->previousSibling();
    EXPECT_TRUE(!before || before->nodeType() == NODE_COMMENT) << c.what;
  }
}

// Constructs many pieces long, which the reader must keep whole or read across pieces without
// starting over (at one byte a piece, starting over would take hours), and constructs longer
// than ours reads, which it must leave to libxml2 however it is given them.
TEST(OwnReader, LongConstructsReadInPieces) {
  const std::string x(100000, 'x'), spaces(100000, ' '), zeros(100000, '0');
  const std::string beyond(1024 * 1024 + 1, 'x');  // more than our reader takes of a construct
  const Case cases[] = {
      {"long_text", "<a>" + x + "&amp;\r\n" + x + "\xC3\xA9" + x + "]]" + x + "</a>", kRead},
      {"long_value", "<a x='" + x + "&lt;\r\n" + x + "' y=\"" + x + "'>\"/>", kRead},
      {"long_comment", "<a><!--" + x + "-" + x + "--></a>", kRead},
      {"long_cdata", "<a><![CDATA[" + x + "]]" + x + "]]></a>", kRead},
      {"long_instruction", "<?pi " + x + "?" + x + "?><a/>", kRead},
      {"long_reference", "<a>&#" + zeros + "65;&#x" + zeros + "41;</a>", kRead},
      {"long_declaration", "<?xml" + spaces + "version='1.0'" + spaces + "?><a/>", kRead},
      {"long_end_tag", "<a></a" + spaces + ">", kRead},
      {"long_prolog", spaces + "<!--c-->" + spaces + "<a/>" + spaces, kRead},
      {"long_unclosed_comment", "<a><!--" + x + "</a>", kRefused},
      {"long_unclosed_value", "<a x='" + x + "/>", kRefused},
      {"comment_beyond", "<a><!--" + beyond + "--></a>", kLeftOver},
      {"value_beyond", "<a x='" + beyond + "'/>", kLeftOver},
  };
  for (const Case& c : cases) {
    ExpectVerdict(c.text, c.verdict, c.name);
    ExpectSameInPieces(c.text, c.name);
  }
}

// libxml2 is fed chunks of kReadChunk; a document whose every construct is cut by a chunk boundary
// somewhere must still give the same verdict and tree. The padding, a comment inside the root,
// is put where it moves the boundary to each byte of the rest in turn.
TEST(OwnReader, ChunkBoundariesInsideEveryConstruct) {
  constexpr std::size_t kChunk = nexloS::dom::kReadChunk;
  const std::string tail =
      "<b xmlns:p='u' p:x='a&amp;b\r\nc' y=\"&#x1F600;\"><?pi d?><!-- c --><![CDATA[x]]]>"
      "t&lt;\r\n\xC3\xA9&#65;</b>\n  <p:c xmlns:p='v'/>\r\n";
  for (std::size_t cut = 0; cut <= tail.size(); ++cut) {
    const std::string head = "<?xml version='1.0'?>\n<a><!--";
    const std::size_t pad = kChunk - head.size() - 3 - cut;
    const std::string text = head + std::string(pad, '.') + "-->" + tail + "</a>";
    ASSERT_EQ(text.substr(kChunk - cut, 3), tail.substr(0, 3));
    ExpectVerdict(text, kRead, "cut " + std::to_string(cut));
    // And the same cut through a refused document: a second root at the end.
    ExpectVerdict(text + "<z/>", kRefused, "refused, cut " + std::to_string(cut));
  }
}

TEST(OwnReader, LoadFromFileReadsWithOursAndFallsBack) {
  TempDir dir;
  const auto write = [&](const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  // Several of the chunks our reader and libxml2 read a file in.
  const std::string many = "<a>" + Repeat("<b>\xC3\xA9&amp;</b>\r\n", 50000);
  struct FileCase {
    std::string text;
    bool own;     // our reader builds it
    bool loaded;  // else libxml2 refuses it
  } files[] = {
      {"<?xml version='1.0' encoding='UTF-8'?><a x='1'>t</a>", true, true},
      {"\xEF\xBB\xBF<a/>", true, true},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='utf8'?><a/>", true, true},
      {many + "</a>", true, true},
      // Declared Latin-1: libxml2 decodes it; ours must leave it alone.
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", false, true},
      {"<?xml version='1.0' encoding='US-ASCII'?><a/>", false, true},
      {"\xFF\xFE<\0a\0/\0>\0"s, false, true},
      // Ours declines at the end, after reading on past the first chunk: libxml2 reads the
      // file again from its start, and refuses it where it would alone.
      {many + "<!-- \r -->\n</a>", false, true},
      {many + "</b>", false, false},
      {many + "</a>\n<b/>", false, false},
  };
  int n = 0;
  for (const FileCase& f : files) {
    const std::string path = write("f" + std::to_string(n++) + ".xml", f.text);
    const LoadOutcome theirs = LoadBy(path, ReaderChoice::kLibxmlOnly, nullptr, 0, true);
    bool built = false;
    const LoadOutcome both = LoadBy(path, ReaderChoice::kBoth, &built, 0, true);
    EXPECT_EQ(built, f.own) << path;
    EXPECT_EQ(theirs.loaded, f.loaded) << path << ": " << theirs.reason;
    ExpectSameOutcome(both, theirs, path);
    // The boundaries inside constructs are the table's; here, that reading on from the first
    // chunk (which load reads itself) in pieces gives the same.
    constexpr std::size_t kFilePieces[] = {7};
    ExpectSameInPieces(path, path, true, kFilePieces);
  }
  // The Latin-1 document's é came through libxml2's decoding.
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  ASSERT_TRUE(doc->load((dir / "f4.xml").string()));
  EXPECT_EQ(doc->documentElement()->text(), "\xC3\xA9");
}

// Loading a file holds a window of a few chunks of it, not the file: however long the file
// and whatever of it is one text, the window stays the size it starts at.
TEST(OwnReader, LoadFromFileHoldsAWindowNotTheFile) {
  TempDir dir;
  const std::string members = "<a>\n" + Repeat("  <m><s>100000000</s><r>12</r></m>\n", 300000);
  const std::string text = "<a>" + std::string(8 * 1024 * 1024, 'x') + "&amp;x";
  std::size_t window[2] = {0, 0};
  int n = 0;
  for (const std::string& body : {members, text}) {
    const std::string path = (dir / ("big" + std::to_string(n) + ".xml")).string();
    std::ofstream(path, std::ios::binary) << body << "</a>\n";
    bool built = false;
    EXPECT_TRUE(LoadBy(path, ReaderChoice::kBoth, &built, 0, true).loaded) << path;
    EXPECT_TRUE(built) << path;
    window[n++] = internal::OwnReaderWindow();
  }
  EXPECT_GT(window[0], 0u);
  EXPECT_LT(window[0], members.size() / 4);
  EXPECT_EQ(window[1], window[0]);
}

// The table is the differential fuzz target's seed corpus too. With
// WAGEMILL_WRITE_READER_SEEDS set to a folder, the cases are written there.
TEST(OwnReader, SeedCorpusHoldsTheTable) {
  const std::filesystem::path seeds =
      std::filesystem::path(WAGEMILL_SOURCE_DIR) / "fuzz" / "corpus" / "reader_diff";
  const char* write_to = std::getenv("WAGEMILL_WRITE_READER_SEEDS");
  for (const Case& c : Table()) {
    if (write_to)
      std::ofstream(std::filesystem::path(write_to) / c.name, std::ios::binary) << c.text;
    std::ifstream in(seeds / c.name, std::ios::binary);
    ASSERT_TRUE(in) << "no seed " << c.name;
    const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seed, c.text) << c.name;
  }
}

}  // namespace
}  // namespace nexloS
