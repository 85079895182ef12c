// load, loadXML, the checker and format read through one secure reading: each refuses the same
// inputs with the same words at the same place, wherever a chunk of the input ends.
#include <gtest/gtest.h>
#include <unistd.h>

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
