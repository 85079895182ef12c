// load, loadXML, the checker and format read through one secure reading: each refuses the same
// inputs with the same words at the same place, wherever a chunk of the input ends.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <unistd.h>

#include <cctype>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "wagemill/check/check.h"
#include "wagemill/check/rewrite.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/limits.h"

namespace {

using nexloS::check::Problem;
using nexloS::dom::kMaxAttributes;
using nexloS::dom::kMaxDepth;
using nexloS::dom::kMaxName;
using nexloS::dom::kMaxNamespaces;
using nexloS::dom::kReadChunk;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
std::string Attributes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "='v'";
  return out;
}
std::string Declarations(int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += " xmlns:p" + std::to_string(i) + "='urn:p" + std::to_string(i) + "'";
  return out;
}

using wagemill_testing::TempFile;

class Discard final : public nexloS::check::TextSink {
 public:
  void Write(std::string_view) override {}
};

// The checker's last problem as load words it: "Reason, at line L, column C."
std::string AsLoadSays(const nexloS::check::CheckResult& result) {
  if (result.problems.empty()) return "(no problem)";
  const Problem& p = result.problems.back();
  if (p.eKind != Problem::kParse) return "(not a parse problem) " + p.sMessage;
  if (p.nLine <= 0) return p.sMessage + ".";
  return p.sMessage + ", at line " + std::to_string(p.nLine) + ", column " +
         std::to_string(p.nColumn) + ".";
}

// What each reader says of the input, load's reading of a file first.
struct Verdicts {
  std::string load, load_xml, check_file, check_xml, format;
};
Verdicts Read(const std::string& text) {
  Verdicts v;
  const TempFile file(text);
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  v.load = doc->load(file.Path()) ? "(loaded)" : doc->parseError()->reason();
  v.load_xml = doc->loadXML(text) ? "(loaded)" : doc->parseError()->reason();
  v.check_file = AsLoadSays(nexloS::check::CheckFile(file.Path()));
  v.check_xml = AsLoadSays(nexloS::check::CheckXML(text));
  Discard out;
  nexloS::CString reason;
  v.format =
      nexloS::check::WriteIndentedFile(file.Path(), out, 2, &reason) ? "(formatted)" : reason;
  return v;
}

// The document body, with the construct that is refused starting at body[key], placed after a
// comment so that the construct starts at byte `at` of the input.
std::string Placed(const std::string& body, std::size_t key, std::size_t at) {
  const std::size_t frame = std::string("<!---->").size();
  EXPECT_GE(at, frame + key);
  return "<!--" + std::string(at - frame - key, 'x') + "-->" + body;
}

TEST(Refusals, EveryReaderRefusesAlikeAtChunkEdgesAndBetween) {
  const std::string over_attributes = "<r" + Attributes(kMaxAttributes + 1) + "/>";
  const std::string over_declarations = "<r" + Declarations(kMaxNamespaces + 1) + "/>";
  const std::string deep = Repeat("<e>", kMaxDepth + 1) + Repeat("</e>", kMaxDepth + 1);
  struct Case {
    const char* what;
    std::string body;
    std::size_t key;    // where the refused construct starts in body
    std::string words;  // how load's reason starts; empty: libxml2's words, whatever they are
  };
  const Case cases[] = {
      {"a DOCTYPE", "<!DOCTYPE r><r/>", 0,
       "Document type declarations are not allowed (DOCTYPE r)"},
      {"nested one level beyond the limit", deep, 3 * static_cast<std::size_t>(kMaxDepth),
       "The document nests elements more than " + std::to_string(kMaxDepth) + " levels deep"},
      {"one attribute beyond the limit", over_attributes,
       over_attributes.find(" a" + std::to_string(kMaxAttributes) + "="),
       "Element 'r' has more than " + std::to_string(kMaxAttributes) + " attributes"},
      {"one declaration beyond the limit", over_declarations,
       over_declarations.find(" xmlns:p" + std::to_string(kMaxNamespaces) + "="),
       "Element 'r' has more than " + std::to_string(kMaxNamespaces) + " namespace declarations"},
      {"a name one byte beyond libxml2's limit", "<" + std::string(kMaxName + 1, 'n') + "/>", 0,
       ""},
      {"bytes that are not UTF-8", "<r>a\xFF</r>", 4, ""},
  };
  for (const Case& c : cases) {
    // The construct's first byte last in a chunk, first in the next, and in the middle of one.
    for (const std::size_t at : {kReadChunk - 1, kReadChunk, kReadChunk / 2 + 3}) {
      SCOPED_TRACE(std::string(c.what) + " at byte " + std::to_string(at));
      const Verdicts v = Read(Placed(c.body, c.key, at));
      EXPECT_EQ(v.load.rfind(c.words, 0), 0u) << v.load;
      EXPECT_NE(v.load.find(", at line "), std::string::npos) << v.load;
      EXPECT_EQ(v.load_xml, v.load);
      EXPECT_EQ(v.check_file, v.load);
      EXPECT_EQ(v.check_xml, v.load);
      EXPECT_EQ(v.format, v.load);
    }
  }
}

// libxml2's first error reading the whole text at once, worded as load words a reason.
std::string WholeTextSays(const std::string& text) {
  std::string first;
  xmlSetStructuredErrorFunc(&first, [](void* into, xmlErrorPtr e) {
    auto* said = static_cast<std::string*>(into);
    if (!said->empty() || !e || e->level == XML_ERR_WARNING) return;
    std::string m = e->message ? e->message : "";
    m = m.substr(0, m.find('\n'));
    if (!m.empty()) m[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(m[0])));
    *said =
        m + ", at line " + std::to_string(e->line) + ", column " + std::to_string(e->int2) + ".";
  });
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "cut.xml", nullptr,
                                XML_PARSE_NONET);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (doc) xmlFreeDoc(doc);
  return first.empty() ? "(read)" : first;
}

// A document cut short is refused as libxml2 refuses it reading the whole text (the push parser,
// told the input has ended, would say "Extra content at the end of the document"), at the place
// it names.
TEST(Refusals, DocumentsCutShortAreRefusedAsTheWholeTextIs) {
  const std::string root = "<W2Batch xmlns='http://www.wagemill.com/W2Batch'>";
  struct Case {
    const char* what;
    std::string text;
    const char* words;  // how load's reason starts
  };
  const Case cases[] = {
      {"after the root's start tag", root, "Premature end of data in tag W2Batch line 1"},
      {"after a nested start tag", root + "\n<W2Member>\n",
       "Premature end of data in tag W2Member line 2"},
      {"after a closed child and a line feed", root + "<W2Member><RecNum>1</RecNum></W2Member>\n",
       "Premature end of data in tag W2Batch line 1"},
      {"inside a child's text", root + "<W2Member>\n  <SSN>1234",
       "Premature end of data in tag SSN line 2"},
      {"inside non-ASCII text", root + "<W2Member><Name>\xC3\x89\xE4\xB8\xAD\xF0\x9F\x98\x80",
       "Premature end of data in tag Name line 1"},
      {"after a start tag over three lines", root + "\n<W2Member\n  a='1'\n  b='2'>12",
       "Premature end of data in tag W2Member line 2"},
      {"inside a start tag", root + "\n<W2Member",
       "Couldn't find end of Start Tag W2Member line 2"},
      {"inside a start tag after an attribute", root + "<W2Member\n a='1' ",
       "Couldn't find end of Start Tag W2Member line 1"},
      {"inside an attribute value", root + "<W2Member a='1", "AttValue: ' expected"},
      {"inside a CDATA section", root + "<SSN><![CDATA[12\n3", "CData section not finished"},
      {"after a lone '<'", root + "<W2Member><", "StartTag: invalid element name"},
      {"after a lone '&'", root + "text&", "XmlParseEntityRef: no name"},
  };
  for (const Case& c : cases) {
    // At the start of the input, and with the cut in a later chunk than the root's start tag.
    for (const std::size_t at : {std::size_t{0}, kReadChunk - 1}) {
      SCOPED_TRACE(std::string(c.what) + " at byte " + std::to_string(at));
      const std::string text = at == 0 ? c.text : Placed(c.text, 0, at);
      const std::string whole = WholeTextSays(text);
      const Verdicts v = Read(text);
      EXPECT_EQ(whole.rfind(c.words, 0), 0u) << whole;
      EXPECT_EQ(v.load, whole);
      EXPECT_EQ(v.load_xml, whole);
      EXPECT_EQ(v.check_file, whole);
      EXPECT_EQ(v.check_xml, whole);
      EXPECT_EQ(v.format, whole);
    }
  }
}

// A file in an encoding our reader declines goes to libxml2, with the same guards: a declared
// one it reads, and one it would misread, refused before any reading. Text is read as UTF-8
// whatever it declares; loadXML names itself in its refusal of other encodings.
TEST(Refusals, EncodingsOurReaderDeclines) {
  const std::string latin1 = "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r a='\xE9'>" +
                             Repeat("<e>", kMaxDepth) + Repeat("</e>", kMaxDepth) + "</r>";
  const Verdicts declared = Read(latin1);
  EXPECT_EQ(declared.load.rfind("The document nests elements more than " +
                                    std::to_string(kMaxDepth) + " levels deep, at line 2",
                                0),
            0u)
      << declared.load;
  EXPECT_EQ(declared.check_file, declared.load);
  EXPECT_EQ(declared.format, declared.load);
  // As UTF-8 the value is refused where it stands.
  EXPECT_EQ(declared.load_xml.rfind("Input is not proper UTF-8", 0), 0u) << declared.load_xml;
  EXPECT_EQ(declared.check_xml, declared.load_xml);

  using namespace std::string_literals;
  const Verdicts utf32 = Read("<\0\0\0r\0\0\0/\0\0\0>\0\0\0"s);
  const std::string refused = "The document is in an unsupported encoding (UTF-32LE)";
  EXPECT_EQ(utf32.load, refused + ", at line 1, column 1.");
  EXPECT_EQ(utf32.check_file, utf32.load);
  EXPECT_EQ(utf32.format, utf32.load);
  EXPECT_EQ(utf32.load_xml, refused + ": loadXML takes UTF-8 text, at line 1, column 1.");
  EXPECT_EQ(utf32.check_xml, utf32.load);
}

}  // namespace
