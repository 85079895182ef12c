// The DOM's bounds on hostile input, and what it says when input, references or transforms fail.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/limits.h"

namespace nexloS {
namespace {

using namespace std::string_literals;
using wagemill_testing::ExpectComError;
using wagemill_testing::TempDir;

// " a0="v0" a1="v1" ...", each attribute on a line of its own when split is set.
std::string Attributes(int n, const std::string& name = "a", bool split = false) {
  // Numbering starts at 0, so n attributes end at number n - 1, and the one that breaks a cap of
  // 10000 is a10000. The separator comes before each name, so the result can follow an element
  // name directly.
  std::string s;
  for (int i = 0; i < n; ++i) s += (split ? "\n" : " ") + name + std::to_string(i) + "=\"v\"";
  return s;
}

// Each prefix is distinct and bound to a URI of its own, so no declaration repeats another and the
// count alone decides whether the parser refuses the tag.
std::string Declarations(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
  return s;
}

// The column (1-based, on one line) of the attribute name that marker, with its leading space,
// opens.
long ColumnAfter(const std::string& xml, const std::string& marker) {
  // find gives the 0-based offset of the space; one is added to reach the name and one more to
  // count from 1. In "<r a0=" the marker " a0=" lies at offset 2, so the column is 4. The marker
  // must occur in xml, and its closing "=" keeps " a1=" from matching " a10=".
  return static_cast<long>(xml.find(marker)) + 2;
}

std::string Reason(const IXMLDOMDocumentPtr& doc) { return doc->parseError()->reason(); }

// A new document for each call keeps one case's error out of the next. An empty result means the
// load succeeded, which is what the case tables compare against.
std::string LoadString(const std::string& xml) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  return doc->loadXML(xml) ? "" : Reason(doc);
}

std::string LoadFile(const std::string& bytes) {
  TempDir dir;
  const std::string path = (dir / "doc.xml").string();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // load opens the path. Binary mode keeps the bytes, line ends included, as the test wrote them.
  std::ofstream(path, std::ios::binary) << bytes;
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  return doc->load(path) ? "" : Reason(doc);
}

// The same text in UTF-16LE with a byte order mark, or in UTF-32BE (ASCII text only).
std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  // The braces build a string of exactly two bytes, so the NUL is kept: '<' becomes 3C 00.
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}
std::string Utf32Be(const std::string& ascii) {
  std::string out;
  // No byte order mark is written: '<' becomes 00 00 00 3C. Dropping the first three bytes of the
  // whole and adding three NULs at the end turns the text into UTF-32LE, which the
  // unreadable-input test relies on.
  for (char c : ascii) out += std::string{'\0', '\0', '\0', c};
  return out;
}

TEST(DomLimits, WideElementsAreRefusedAtTheCapsWherePlacedAndHoweverEncoded) {
  const std::string over_attrs = "<r" + Attributes(10001) + "/>";
  const std::string over_ns = "<r" + Declarations(1001) + "/>";
  const std::string split = "<r" + Attributes(10001, "a", true) + "/>";
  const std::string long_values = [] {
    // Over three read chunks of a file: the tag crosses chunk boundaries.
    std::string s = "<r";
    // An attribute with a four-digit number takes 89 bytes here, so the whole tag comes to about
    // 889,000 bytes.
    for (int i = 0; i < 10001; ++i)
      s += " a" + std::to_string(i) + "='" + std::string(80, 'x') + "'";
    return s + "/>";
  }();
  const std::string attr_message = "Element 'r' has more than 10000 attributes, at line 1, column ";
  const std::string ns_message =
      "Element 'r' has more than 1000 namespace declarations, at line 1, column ";
  // load is a function so that an input is built and parsed only when its case runs, under that
  // case's trace. Lambdas that capture by reference use strings declared above the table, which
  // outlive it.
  struct Case {
    const char* what;
    std::function<std::string()> load;
    std::string reason;  // "" for success
  };
  const Case cases[] = {
      {"10000 attributes", [] { return LoadString("<r" + Attributes(10000) + "/>"); }, ""},
      {"10000 attributes besides 1000 declarations",
       [] { return LoadString("<r" + Declarations(1000) + Attributes(10000) + "/>"); }, ""},
      {"10001 attributes", [&] { return LoadString(over_attrs); },
       attr_message + std::to_string(ColumnAfter(over_attrs, " a10000=")) + "."},
      {"1001 declarations", [&] { return LoadString(over_ns); },
       ns_message + std::to_string(ColumnAfter(over_ns, " xmlns:p1000=")) + "."},
      {"1000 prefixed declarations and a default one",
       [] { return LoadString("<r" + Declarations(1000) + " xmlns='urn:d'/>"); },
       "Element 'r' has more than 1000 namespace declarations"},
      {"a prefixed element",
       [] { return LoadString("<p:r xmlns:p='urn:p'" + Attributes(10001) + "/>"); },
       "Element 'p:r' has more than 10000 attributes"},
      {"one attribute a line", [&] { return LoadString(split); },
       "Element 'r' has more than 10000 attributes, at line 10002, column 1."},
      {"a nested element",
       [] { return LoadString("<r>\n <s/>\n <e" + Attributes(10001) + "/></r>"); },
       "Element 'e' has more than 10000 attributes, at line 3, column "},
      {"300000 attributes", [] { return LoadString("<r" + Attributes(300000) + "/>"); },
       attr_message},
      {"300000 declarations", [] { return LoadString("<r" + Declarations(300000) + "/>"); },
       ns_message},
      {"across chunks of a file", [&] { return LoadFile(long_values); }, attr_message},
      {"10000 across chunks of a file",
       [&] { return LoadFile(long_values.substr(0, long_values.rfind(" a10000=")) + "/>"); }, ""},
      {"a file in UTF-16", [&] { return LoadFile(Utf16Le(over_attrs)); },
       attr_message + std::to_string(ColumnAfter(over_attrs, " a10000=")) + "."},
      {"10000 in UTF-16", [] { return LoadFile(Utf16Le("<r" + Attributes(10000) + "/>")); }, ""},
      {"a file in UTF-32", [&] { return LoadFile(Utf32Be(over_ns)); }, ns_message},
      // Quotes and markup that are not attributes are not counted.
      {"values holding the other quote and '>'",
       [] {
         // Each value holds an '=', a pair of the other quotes and a '>'. A count that took the
         // inner b= for an attribute would reach 20000 and refuse the tag, which is exactly at the
         // cap.
         std::string s = "<r";
         for (int i = 0; i < 10000; ++i) s += " a" + std::to_string(i) + "='b=\"c\" >'";
         return LoadString(s + "/>");
       },
       ""},
      {"tags in a comment, a CDATA section, a PI and text",
       [] {
         const std::string fake = "<x" + Attributes(10001) + ">";
         std::string text = fake;
         // A bare '<' would open a real tag in character data, so the copy used as text has it
         // replaced. The PI, the comment and the CDATA section take the string unchanged, as it
         // holds none of their closing marks.
         for (char& c : text) c = c == '<' ? '[' : c;
         return LoadString("<?pi " + fake + "?><!--" + fake + "--><r><![CDATA[" + fake + "]]>" +
                           text + "</r>");
       },
       ""},
      // The first error is reported, whichever comes first.
      {"an earlier error",
       [] { return LoadString("<r>&undefined;<e" + Attributes(10001) + "/></r>"); },
       "Entity 'undefined' not defined"},
      {"behind a DOCTYPE", [] { return LoadString("<!DOCTYPE r><r" + Attributes(300000) + "/>"); },
       "Document type declarations are not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reason = c.load();
    // Success needs a branch of its own: an empty string is a prefix of any reason, so the
    // comparison below would pass whatever error came back.
    if (c.reason.empty()) {
      EXPECT_EQ(reason, "");
    } else {
      // Only the start is compared, so a case may leave off the position or the column. The whole
      // reason is printed when the comparison fails.
      EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << reason;
    }
  }
}

// Line and column of byte `at` as the parser counts them: "\r\n", "\r" and "\n" each end a
// line, a column is a character.
std::string PositionOf(const std::string& xml, std::size_t at) {
  long line = 1, column = 1;
  for (std::size_t k = 0; k < at; ++k) {
    const char c = xml[k];
    if (c == '\n' && k > 0 && xml[k - 1] == '\r') continue;
    if (c == '\n' || c == '\r') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      // UTF-8 continuation bytes have the form 10xxxxxx and are passed over, so a character counts
      // once, at its first byte: the two bytes C3 A9 move the column by one.
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The content before a wide tag is passed over quickly where it cannot hold one; the position
// reported must still be exact, wherever the tag falls in the input.
TEST(DomLimits, WideElementsAreReportedWhereTheyAreAfterAnyContent) {
  const auto lines = [](const std::string& end, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<m><s>" + std::to_string(i) + "</s></m>" + end;
    return s;
  };
  // The "<r>" written in front of the content is counted in length, so length must be at least 3
  // or the subtraction wraps. padded(kReadChunk - 1) followed by "\r\n" puts the '\r' at offset
  // kReadChunk - 1 and the '\n' at offset kReadChunk.
  const auto padded = [](std::size_t length) {
    // Content whose last byte is at `length` of the document.
    return std::string(length - std::string("<r>").size(), ' ');
  };
  const std::string chunk(dom::kReadChunk, '\0');
  struct Case {
    const char* what;
    std::string before;
  };
  // The last cases move the wide tag around offset kReadChunk. With padding to 40 bytes short of
  // it, "<e" and a0 to a4 take 37 bytes, and the offset falls between the name a5 and its "=".
  const Case cases[] = {
      {"many short lines", lines("\n", 20000)},
      {"CRLF lines", lines("\r\n", 20000)},
      {"lone CR lines", lines("\r", 20000)},
      {"a CR at a chunk's end", padded(chunk.size() - 1) + "\r\n  "},
      {"text in several scripts", lines("\n", 10) + "caf\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x98\x80 "},
      {"a long tag under the caps", "<w" + Attributes(9000) + "/>\n<x" + Attributes(10) + "/>"},
      {"a long text", "<t>" + std::string(30000, 'x') + "</t>" + std::string(30000, ' ')},
      {"markup in a comment, a PI and CDATA",
       "<!-- <a> <b " + std::string(20000, '=') + "> -->\n<?p <c>?>\n<![CDATA[<d>\n]]>"},
      {"just before a chunk's end", padded(chunk.size() - 1)},
      {"across a chunk's end", padded(chunk.size() - 40)},
      {"after a chunk's end", padded(chunk.size() + 1)},
      {"a tag across a chunk's end before", padded(chunk.size() - 5) + "<q a='1'/>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Numbering from 0 makes the attribute numbered kMaxAttributes the first one too many. The
    // search takes the first match in the document, so the content before the wide tag must not
    // hold this marker; the long tag among the cases stops at a8999.
    const std::string over = " a" + std::to_string(dom::kMaxAttributes) + "=";
    const std::string xml =
        "<r>" + c.before + "<e" + Attributes(dom::kMaxAttributes + 1) + "/></r>";
    const std::string want = "Element 'e' has more than " + std::to_string(dom::kMaxAttributes) +
                             " attributes, at " + PositionOf(xml, xml.find(over) + 1) + ".";
    // Here the whole message must match, position included, and it must be the same for text in
    // memory and for a file.
    EXPECT_EQ(LoadString(xml), want);
    EXPECT_EQ(LoadFile(xml), want);
    // The same content with a tag at the caps reads.
    const std::string at_cap = "<r>" + c.before + "<e" + Attributes(dom::kMaxAttributes) + "/></r>";
    EXPECT_EQ(LoadFile(at_cap), "");
  }
}

TEST(DomLimits, WideElementsBuiltThroughTheApiAnswerEveryLookup) {
  // Ten times the parser's attribute cap, which does not apply to attributes set through the API.
  constexpr int kWidth = 100000;
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  IXMLDOMElementPtr e = doc->createElement("r");
  doc->appendChild(e);
  // Set first, so the prefix is already bound when p:x is added, and the declaration takes
  // position 0 in the map.
  e->setAttribute("xmlns:p", "urn:p");
  for (int i = 0; i < kWidth; ++i) e->setAttribute("a" + std::to_string(i), std::to_string(i));
  // Overwriting the even-numbered attributes must change their values without adding entries, or
  // the length checked below would be off.
  for (int i = 0; i < kWidth; i += 2) e->setAttribute("a" + std::to_string(i), "even");
  e->setAttribute("p:x", "prefixed");
  // Removes a1, a1001 and so on up to a99001: 100 attributes, all odd-numbered, so none that was
  // set to "even".
  for (int i = 0; i < kWidth; i += 1000) e->removeAttribute("a" + std::to_string(i + 1));
  IXMLDOMNamedNodeMapPtr map = e->attributes();
  // The declaration, 100000 attributes less the 100 removed, and p:x: 99902.
  const long expected_length = 1 + kWidth - kWidth / 1000 + 1;
  ASSERT_EQ(map->length(), expected_length);
  for (int i = 0; i < kWidth; ++i) {
    const std::string name = "a" + std::to_string(i);
    const bool removed = i % 1000 == 1;
    const std::string want = removed ? "" : i % 2 == 0 ? "even" : std::to_string(i);
    // A missing attribute reads as "", just as an empty one does, so the node lookup is needed to
    // tell whether a removed attribute is really gone.
    if (e->getAttribute(name) != want || (e->getAttributeNode(name) == nullptr) != removed) {
      ADD_FAILURE() << name << " reads '" << e->getAttribute(name) << "'";
      // One failure is enough; going on could print up to 100000 of them.
      break;
    }
  }
  EXPECT_EQ(e->getAttribute("a100000"), "");
  IXMLDOMNodePtr prefixed = e->getAttributeNode("p:x");
  ASSERT_TRUE(prefixed);
  EXPECT_EQ(prefixed->namespaceURI(), "urn:p");

  // Walking by position gives list order; the map's other members see the same attributes.
  long seen = 0;
  for (long i = 0; i < map->length(); ++i, ++seen) {
    const CString name = map->item(i)->nodeName();
    // Only the two ends have a name to check; for the positions between them want stays empty and
    // the walk merely has to reach each one.
    const CString want = i == 0 ? "xmlns:p" : i == expected_length - 1 ? "p:x" : "";
    if (!want.empty() && name != want) ADD_FAILURE() << i << ": " << name;
  }
  EXPECT_EQ(seen, expected_length);
  EXPECT_FALSE(map->item(expected_length));
  IXMLDOMNodePtr replacement = doc->createNode(NODE_ATTRIBUTE, "a2", "");
  replacement->setText("replaced");
  map->setNamedItem(replacement);
  EXPECT_EQ(e->getAttribute("a2"), "replaced");
  // Position 0 is xmlns:p and position 1 is a0; a1 was removed, so a2 stands at 2.
  EXPECT_EQ(map->item(2)->nodeName(), "a2");  // in the place of the one it replaced
  IXMLDOMNodePtr taken = map->removeNamedItem("a3");
  ASSERT_TRUE(taken);
  EXPECT_EQ(e->getAttribute("a3"), "");
  // Replacing a2 left the length alone, so only the removal of a3 shows here.
  EXPECT_EQ(map->length(), expected_length - 1);

  // An attribute moved to another wide element is found there and no longer here.
  IXMLDOMElementPtr other = doc->createElement("s");
  for (int i = 0; i < 100; ++i) other->setAttribute("b" + std::to_string(i), "");
  // The result is dropped on purpose: this element has then answered a lookup before a3 joins it,
  // so anything kept from that lookup must not hide the new attribute.
  other->getAttribute("b99");
  other->attributes()->setNamedItem(taken);
  EXPECT_EQ(other->getAttribute("a3"), "3");
  EXPECT_EQ(other->attributes()->length(), 101);

  // It is written whole, though the parser's cap refuses to read it back.
  const CString xml = doc->xml();
  // a99999 is odd-numbered and was not removed, so it keeps its own number as value and stands
  // just before p:x at the end of the tag.
  EXPECT_NE(xml.find(" a99999=\"99999\" p:x=\"prefixed\"/>"), CString::npos);
  IXMLDOMDocumentPtr copy = CreateXMLDOMDocument();
  EXPECT_FALSE(copy->loadXML(xml));
  EXPECT_NE(Reason(copy).find("more than 10000 attributes"), std::string::npos) << Reason(copy);
}

TEST(DomLimits, UnreadableInputSaysWhatIsWrongWithIt) {
  // The string is already all NULs, so the bytes are the same even if the read below gives
  // nothing.
  std::string zeros(4096, '\0');
  std::ifstream("/dev/zero", std::ios::binary).read(zeros.data(), 4096);
  // 0x9C has the form of a continuation byte and cannot begin a UTF-8 character, so the very first
  // byte is at fault.
  const std::string binary = "\x9C\x1F\xC3\x28\x80<r/>";
  // "<r>caf" takes six columns, so the Latin-1 byte is at column 7. In UTF-8, 0xE9 opens a
  // three-byte character, and the '<' after it cannot continue one.
  const std::string kNotUtf8 =
      "Input is not proper UTF-8, indicate encoding !, at line 1, column 7.";
  struct Case {
    const char* what;
    std::string bytes;
    bool file;
    std::string reason;  // "" for success
  };
  // The s suffix keeps the NULs inside a literal, which would otherwise end at the first one. Some
  // bytes appear twice because the answer depends on the way in: UTF-16LE with its mark loads from
  // a file but is refused as text. The declared Latin-1 case expects column 50 because the
  // declaration takes 43 characters and "<r>caf" six more.
  const Case cases[] = {
      {"UTF-32LE", Utf32Be("<r/>").substr(3) + "\0\0\0"s, true,
       "The document is in an unsupported encoding (UTF-32LE), at line 1, column 1."},
      {"UTF-32LE with a byte order mark", "\xFF\xFE\0\0"s + Utf32Be("<r/>").substr(3) + "\0\0\0"s,
       true, "The document is in an unsupported encoding (UTF-32LE), at line 1, column 1."},
      {"UTF-32BE with a byte order mark", "\0\0\xFE\xFF"s + Utf32Be("<r/>"), true,
       "The document is in an unsupported encoding (UTF-32BE with a byte order mark), at line 1, "
       "column 1."},
      {"UTF-32BE", Utf32Be("<r/>"), true, ""},
      {"UTF-16BE without a byte order mark", "\0<\0r\0/\0>"s, true,
       "The document is in an unsupported encoding (UTF-16BE without a byte order mark), at line "
       "1, column 1."},
      {"UTF-16LE without a byte order mark", "<\0r\0/\0>\0"s, true,
       "The document is in an unsupported encoding (UTF-16LE without a byte order mark), at line "
       "1, column 1."},
      {"UTF-16LE", Utf16Le("<r/>"), true, ""},
      {"UTF-16LE as text", Utf16Le("<r/>"), false,
       "The document is in an unsupported encoding (UTF-16LE): loadXML takes UTF-8 text, at line "
       "1, column 1."},
      {"UTF-32BE as text", Utf32Be("<r/>"), false,
       "The document is in an unsupported encoding (UTF-32BE): loadXML takes UTF-8 text, at line "
       "1, column 1."},
      {"the bytes of /dev/zero", zeros, false,
       "The document holds a NUL character, at line 1, column 1."},
      {"NULs in a file", zeros, true, "The document holds a NUL character, at line 1, column 1."},
      {"NULs after a comment", "<!-- c -->\n\0\0"s, false,
       "The document holds a NUL character, at line 2, column 1."},
      {"binary bytes in a file", binary, true,
       "The document is not UTF-8 (it holds the byte 0x9C) and declares no other encoding, at "
       "line 1, column 1."},
      {"binary bytes as text", binary, false,
       "The document is not UTF-8 (it holds the byte 0x9C) and declares no other encoding, at "
       "line 1, column 1."},
      {"a Latin-1 byte in a file", "<r>caf\xE9</r>", true, kNotUtf8},
      {"a Latin-1 byte as text", "<r>caf\xE9</r>", false, kNotUtf8},
      // Text handed to loadXML is UTF-8 whatever its declaration says.
      {"declared Latin-1 as text", "<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xE9</r>",
       false, "Input is not proper UTF-8, indicate encoding !, at line 1, column 50."},
      {"plain text", "payroll", false, "Start tag expected, '<' not found, at line 1, column 1."},
      {"text after a declaration", "<?xml version=\"1.0\"?>\n  payroll", true,
       "Start tag expected, '<' not found, at line 2, column 3."},
      {"only white space", "  \n ", false, "Document is empty, at line 2, column 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.file ? LoadFile(c.bytes) : LoadString(c.bytes), c.reason);
  }
}

TEST(DomLimits, EmptyReferencesSayWhatWasEmpty) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  IXMLDOMElementPtr e = doc->createElement("r");
  // The first four go through an empty pointer, either calling on it or passing it as an argument.
  // The last throws the bare error, so all five must carry the same code and text.
  const std::function<void()> uses[] = {
      [] { IXMLDOMNodePtr()->nodeName(); },
      [&] { e->appendChild(IXMLDOMNodePtr()); },
      [&] { e->attributes()->setNamedItem(IXMLDOMNodePtr()); },
      [&] { e->transformNode(IXMLDOMNodePtr()); },
      [] { throw _com_error(E_POINTER); },
  };
  for (const auto& use : uses) ExpectComError(use, E_POINTER, "An empty reference was used");
  EXPECT_EQ(_com_error(E_POINTER).Description(), "An empty reference was used");
  EXPECT_STREQ(_com_error(E_POINTER).what(), "An empty reference was used");
  EXPECT_EQ(_com_error(E_POINTER, "The node is gone").Description(), "The node is gone");
  EXPECT_EQ(_com_error(E_OUTOFMEMORY).Description(), "Out of memory");
  // E_FAIL has no text of its own, so Description stays empty and what() falls back to the code in
  // hexadecimal.
  EXPECT_EQ(_com_error(E_FAIL).Description(), "");
  EXPECT_STREQ(_com_error(E_FAIL).what(), "HRESULT 0x80004005");
}

// A stylesheet whose root template holds body.
IXMLDOMDocumentPtr Sheet(const std::string& body) {
  // A failed load is recorded with EXPECT because ASSERT returns without a value and cannot be
  // used in a function that returns one. The sheet is returned even then. Text output lets a
  // transform's result be compared as a bare string.
  IXMLDOMDocumentPtr sheet = CreateXMLDOMDocument();
  EXPECT_TRUE(sheet->loadXML(
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:output method='text'/>" +
      body + "</xsl:stylesheet>"))
      << Reason(sheet);
  return sheet;
}

// Doubles a string n times, then gives its length.
const std::string kDoubling =
    "<xsl:template match='/'><xsl:call-template name='d'>"
    "<xsl:with-param name='s' select=\"'abcdefgh'\"/><xsl:with-param name='n' select='N'/>"
    "</xsl:call-template></xsl:template>"
    "<xsl:template name='d'><xsl:param name='s'/><xsl:param name='n'/><xsl:choose>"
    "<xsl:when test='$n = 0'><xsl:value-of select='string-length($s)'/></xsl:when>"
    "<xsl:otherwise><xsl:call-template name='d'><xsl:with-param name='s' select='concat($s, $s)'/>"
    "<xsl:with-param name='n' select='$n - 1'/></xsl:call-template></xsl:otherwise>"
    "</xsl:choose></xsl:template>";

std::string Doubling(int n) {
  std::string s = kDoubling;
  // The pattern is exactly 10 characters long, the count given to replace; the two must change
  // together. The result has 8 * 2^n characters: 128 for n = 4, and 2^43 for n = 40.
  s.replace(s.find("select='N'"), 10, "select='" + std::to_string(n) + "'");
  return s;
}

TEST(DomLimits, TransformsThatFailInsideLibxsltRaise) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  ASSERT_TRUE(doc->loadXML("<r/>"));
  struct Case {
    const char* what;
    std::string body;
    std::string description;
  };
  const Case cases[] = {
      {"terminating message",
       "<xsl:template match='/'><xsl:message terminate='yes'>Stop here</xsl:message>"
       "</xsl:template>",
       "The transform failed: Stop here"},
      {"endless recursion",
       "<xsl:template match='/'><xsl:call-template name='f'/></xsl:template>"
       "<xsl:template name='f'><xsl:call-template name='f'/></xsl:template>",
       "A potential infinite template recursion was detected"},
      {"undeclared variable",
       "<xsl:template match='/'><xsl:value-of select='$nothing'/></xsl:template>",
       "Variable 'nothing' has not been declared"},
      {"bad element name", "<xsl:template match='/'><xsl:element name='{\"1x\"}'/></xsl:template>",
       "The effective name '1x' is not a valid QName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectComError([&] { doc->transformNode(Sheet(c.body)); }, E_FAIL, c.description);
  }
  // The same document transforms correctly after the failures above, so none of them may leave an
  // error behind on it. This also shows that the doubling sheet works before the next test relies
  // on it to exhaust memory.
  EXPECT_EQ(doc->transformNode(Sheet(Doubling(4))), "128");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WAGEMILL_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
// This check sits in a nested #if because a preprocessor without __has_feature could not parse the
// call, even behind a defined() test on the same line.
#define WAGEMILL_SHADOW_MEMORY 1
#endif
#endif

TEST(DomLimits, TransformsThatRunOutOfMemoryRaise) {
#ifdef WAGEMILL_SHADOW_MEMORY
  GTEST_SKIP() << "sanitizers reserve more address space than the limit this test sets";
#else
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  ASSERT_TRUE(doc->loadXML("<r/>"));
  // Built before the fork, so loading the stylesheet is not subject to the memory limit and only
  // the transform can run into it.
  IXMLDOMDocumentPtr sheet = Sheet(Doubling(40));  // 8 TiB: no limit lets it through
  // The limit holds for a whole process and cannot be lifted again once the hard limit is lowered,
  // so a child takes it and the other tests keep their memory.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // libxslt gives up on the string it cannot build and returns a result without it: without
    // the check this transform returns "-1".
    const rlim_t limit = rlim_t{512} << 20;
    // 512 MiB is 2^29 bytes of address space, counting what the process has already mapped. The
    // doubled string alone would need that much after 26 steps, so the transform runs out well
    // before its 40th.
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(2);
    try {
      doc->transformNode(sheet);
      // Reached only if the transform returns instead of raising. The child leaves through _exit
      // on each path, so it neither goes on to run the remaining tests nor flushes output buffers
      // copied from the parent.
      _exit(3);
    } catch (const _com_error& e) {
      _exit(e.Error() == E_OUTOFMEMORY && e.Description() == "The transform failed: out of memory"
                ? 0
                : 4);
    } catch (...) {
      // Catches anything else, such as a std::bad_alloc, which would otherwise unwind into the
      // test framework inside the child.
      _exit(5);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status means something only if the child exited by itself; a child killed by a signal
  // fails here.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no limit, 3: no exception, 4: wrong error, 5: other";
#endif
}

// The API reference and the guide state the limits for hosts; each number there must be the one
// limits.h holds, so that a limit changed there cannot leave the documents saying another.
TEST(DomLimits, DocumentsStateTheLimitsTheCodeApplies) {
  const auto grouped = [](long n) {
    std::string s = std::to_string(n);
    // Commas go in from the right, so an insertion does not shift the places still to come:
    // 1000000 becomes 1000,000 and then 1,000,000. Stopping above 0 keeps a comma from leading a
    // number such as 100.
    for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3) s.insert(at, ",");
    return s;
  };
  struct Claim {
    const char* pattern;  // one number, grouped by commas, in the first group
    long limit;
  };
  // The depth limit is stated in two wordings, so it has two patterns. The white space allowed in
  // the last one covers a phrase that was broken or padded in the source.
  const Claim claims[] = {
      {R"(deeper than ([0-9,]+) elements)", dom::kMaxDepth},
      {R"(at most ([0-9,]+) levels)", dom::kMaxDepth},
      {R"(more than ([0-9,]+) attributes)", dom::kMaxAttributes},
      {R"(([0-9,]+) namespace\s+declarations)", dom::kMaxNamespaces},
  };
  int found = 0;
  for (const char* file : {"src/wagemill/runtime/dom.h", "docs/guide.md", "docs/reliability.md"}) {
    std::ifstream in(std::string(WAGEMILL_SOURCE_DIR) + "/" + file);
    ASSERT_TRUE(in) << file;
    std::stringstream text;
    text << in.rdbuf();
    // Comment markers and line breaks out, so that a claim broken over lines still reads whole.
    const std::string flat =
        std::regex_replace(text.str(), std::regex(R"(\n\s*(///|//|\*)?\s*)"), " ");
    for (const Claim& c : claims) {
      // The iterators keep a pointer to the expression and refer into flat, so both need to be
      // named objects that live through the loop.
      const std::regex re(c.pattern);
      for (auto it = std::sregex_iterator(flat.begin(), flat.end(), re);
           it != std::sregex_iterator(); ++it) {
        ++found;
        // The number is compared as text, so a claim that has the right value but lacks its commas
        // fails too.
        EXPECT_EQ((*it)[1].str(), grouped(c.limit)) << file << ": \"" << (*it)[0].str() << "\"";
      }
    }
  }
  // A reworded document would match no pattern and so compare nothing; this minimum turns that
  // silence into a failure.
  EXPECT_GE(found, 6) << "the documents no longer state the limits in these words";
}

}  // namespace
}  // namespace nexloS
