// The validator's own rules: the lexical forms of the built-in types, what the typed classes
// read of the texts the checker does not read through them, one pass over a document whose
// first problem would hide the rest, and the same report whichever reader reads the file.
#include <gtest/gtest.h>
#include <libxml/xmlregexp.h>

#include <string>
#include <vector>

#include "wagemill/check/check.h"
#include "wagemill/check/internal/datatypes.h"
#include "wagemill/check/internal/vocabulary.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/reader.h"

namespace {

using nexloS::check::CheckXML;
using nexloS::check::Problem;
using nexloS::check::Vocabulary;
using nexloS::check::internal::Builtin;

// Rows go straight to IsValue, with no schema table or class involved, so a failure here points at
// the lexical rules themselves.
TEST(Datatypes, LexicalFormsOfTheBuiltinTypes) {
  struct Case {
    Builtin eType;
    const char* szText;
    bool bValue;
  };
  const Case kCases[] = {
      {Builtin::kBoolean, "true", true},
      {Builtin::kBoolean, "0", true},
      {Builtin::kBoolean, "TRUE", false},
      {Builtin::kBoolean, "", false},
      {Builtin::kDecimal, "-1.50", true},
      {Builtin::kDecimal, "+.5", true},
      {Builtin::kDecimal, "5.", true},
      {Builtin::kDecimal, ".", false},
      {Builtin::kDecimal, "1e3", false},
      {Builtin::kDecimal, "1,5", false},
      {Builtin::kUnsignedInt, "4294967295", true},
      {Builtin::kUnsignedInt, "4294967296", false},
      {Builtin::kUnsignedInt, "-0", true},
      {Builtin::kUnsignedInt, "+7", true},
      {Builtin::kUnsignedInt, "-1", false},
      {Builtin::kLong, "-9223372036854775808", true},
      {Builtin::kLong, "9223372036854775808", false},
      {Builtin::kByte, "-129", false},
      {Builtin::kNegativeInteger, "-0", false},
      {Builtin::kPositiveInteger, "000001", true},
      {Builtin::kInteger, "123456789012345678901234567890", true},
      {Builtin::kDouble, "-1.5E-3", true},
      {Builtin::kDouble, "INF", true},
      {Builtin::kDouble, "+INF", false},
      {Builtin::kDouble, "1E", false},
      {Builtin::kDate, "2024-02-29", true},
      {Builtin::kDate, "2023-02-29", false},
      {Builtin::kDate, "2000-02-29Z", true},
      {Builtin::kDate, "1900-02-29", false},
      {Builtin::kDate, "2026-04-31", false},
      {Builtin::kDate, "0000-01-01", false},
      {Builtin::kDate, "-0044-03-15", true},
      {Builtin::kDate, "12026-01-01", true},
      {Builtin::kDate, "02026-01-01", false},
      {Builtin::kDate, "2026-01-01+14:00", true},
      {Builtin::kDate, "2026-01-01+14:01", false},
      {Builtin::kDate, "2026-1-01", false},
      {Builtin::kDateTime, "2026-01-01T24:00:00", true},
      {Builtin::kDateTime, "2026-01-01T24:00:01", false},
      {Builtin::kDateTime, "2026-01-01T23:59:59.999-05:00", true},
      {Builtin::kDateTime, "2026-01-01", false},
      {Builtin::kTime, "12:60:00", false},
      {Builtin::kTime, "12:00:00.", false},
      {Builtin::kGMonthDay, "--02-29", true},
      {Builtin::kGMonthDay, "--02-30", false},
      {Builtin::kGYearMonth, "2026-13", false},
      {Builtin::kGDay, "---31", true},
      {Builtin::kGMonth, "--12Z", true},
      {Builtin::kDuration, "P1Y2M3DT4H5M6.5S", true},
      {Builtin::kDuration, "-PT0S", true},
      {Builtin::kDuration, "P", false},
      {Builtin::kDuration, "P1D T", false},
      {Builtin::kDuration, "PT", false},
      {Builtin::kDuration, "P1M1Y", false},
      {Builtin::kDuration, "PT1.5M", false},
      {Builtin::kHexBinary, "0aF9", true},
      {Builtin::kHexBinary, "abc", false},
      {Builtin::kBase64Binary, "QUJD", true},
      {Builtin::kBase64Binary, "QUI=", true},
      {Builtin::kBase64Binary, "QUJ=", false},  // the padded bits are not zero
      {Builtin::kBase64Binary, "QQ==", true},
      {Builtin::kBase64Binary, "QR==", false},
      {Builtin::kBase64Binary, "QU JD", true},
      {Builtin::kBase64Binary, "QUJ", false},
      {Builtin::kBase64Binary, "Q===", false},
  };
  for (const Case& c : kCases) {
    // Declared inside the loop so that a refused row's reason cannot leak into the next row, where
    // the emptiness check below would see it.
    std::string sWhy;
    EXPECT_EQ(nexloS::check::internal::IsValue(c.eType, c.szText, sWhy), c.bValue)
        << static_cast<int>(c.eType) << " '" << c.szText << "': " << sWhy;
    // The reason and the result must agree: an accepted text leaves sWhy empty, a refused one
    // always says why.
    EXPECT_EQ(sWhy.empty(), c.bValue) << c.szText;
  }
}

TEST(Datatypes, LengthsCountCharactersOrOctets) {
  using nexloS::check::internal::FacetLength;
  // Four bytes of UTF-8 that encode two characters, so a byte count would give 4.
  EXPECT_EQ(FacetLength(Builtin::kString, "\xC3\x89\xC3\x89"), 2u);
  // One character in four bytes. Counting UTF-16 units would give 2, so this row pins the count to
  // code points.
  EXPECT_EQ(FacetLength(Builtin::kString, "\xF0\x9F\x98\x80"), 1u);
  // For the binary types the length is that of the decoded data: four hex digits make two octets,
  // and below, four base64 characters with one pad make 3 - 1 = 2.
  EXPECT_EQ(FacetLength(Builtin::kHexBinary, "0aF9"), 2u);
  EXPECT_EQ(FacetLength(Builtin::kBase64Binary, "QUI="), 2u);
  // Trailing zeros do not count: 1.2300 keeps the digits 23, and 100 has no fraction at all.
  EXPECT_EQ(nexloS::check::internal::FractionDigits("1.2300"), 2u);
  EXPECT_EQ(nexloS::check::internal::FractionDigits("100"), 0u);
}

// The checker reads plain texts without the class; the classes must read them as meant.
TEST(Datatypes, TheTypedClassesReadPlainTextsAsMeant) {
  // The texts stay within 15 significant digits, the number CheckDecimal takes a double to hold
  // exactly: 12345678901.25 has 13 and 99999999999999 has 14. Leading zeros and "-0.0" are here
  // because they change the spelling but not the value.
  const char* const kTexts[] = {"0",
                                "7",
                                "000000001",
                                "123456789",
                                "999999999",
                                "-1.5",
                                "0.01",
                                "12345678901.25",
                                "-0.0",
                                "99999999999999",
                                "1.000000000001"};
  int nChecked = 0;
  for (const Vocabulary v : {Vocabulary::kW2Batch, Vocabulary::kPayrollFormInfo}) {
    for (const auto& entry : nexloS::check::internal::Info(v).types) {
      const nexloS::check::internal::TypeInfo& type = entry.second;
      // Complex types have no text value to check, and string types have no value check because
      // ValueCheckOf gives null for CSchemaString, so calling it unguarded would be a call through
      // a null pointer.
      if (type.bComplex || !type.pValueCheck) continue;
      for (const char* szText : kTexts) {
        std::string sWhy;
        // One list serves all types, so texts that do not suit a type are passed over: "-1.5" is
        // no integer, for instance. What remains is the set PlainText accepts and IsValue finds
        // valid, and there the class has to agree.
        if (!nexloS::check::internal::PlainText(type.eBuiltin, szText) ||
            !nexloS::check::internal::IsValue(type.eBuiltin, szText, sWhy))
          continue;
        ++nChecked;
        EXPECT_TRUE(type.pValueCheck(szText, sWhy))
            << entry.first << " '" << szText << "': " << sWhy;
      }
    }
  }
  // Without this floor the test would pass with nothing compared, for example if PlainText came to
  // refuse every text or the tables held no value checks.
  EXPECT_GT(nChecked, 10);
}

TEST(Datatypes, DecimalsTheDoubleCannotHoldAreTypedFindings) {
  // The reference stays good because Info keeps its tables in a function-local static. at() throws
  // if the type has no entry, where operator[] would not even compile on the const map.
  const nexloS::check::internal::TypeInfo& decimal =
      nexloS::check::internal::Info(Vocabulary::kPayrollFormInfo).types.at("xs:decimal");
  struct Case {
    std::string sText;
    const char* szWhy;  // "" when the class reads it as meant
  };
  // The rows walk down the range of a double. 1e-401 is below the smallest subnormal and reads as
  // 0; 4.9e-321 is subnormal and loses digits; 1e-301 is still a normal number and passes. Four
  // hundred zeros with no other digit really mean 0, so they pass too. The last row has 18
  // significant digits: near 1.2e16 doubles stand 2 apart, so it reads as 12345678901234568 and
  // the text printed back differs.
  const Case kCases[] = {
      {"0." + std::string(400, '0') + "1", "is too small for its class, which reads it as 0"},
      {"0." + std::string(320, '0') + "49", "is too small for its class to hold exactly"},
      {"0." + std::string(300, '0') + "1", ""},
      {"0." + std::string(400, '0'), ""},
      {"12345678901234567.5", "has more digits than its class holds"},
  };
  for (const Case& c : kCases) {
    std::string sWhy;
    const bool bRead = decimal.pValueCheck(c.sText, sWhy);
    // Prints the length, not the text, since most of these texts run to hundreds of characters.
    EXPECT_EQ(bRead, *c.szWhy == '\0') << c.sText.size() << ": " << sWhy;
    // Finding "" succeeds in any string, so for accepted rows this line proves nothing and the
    // check above carries them.
    EXPECT_NE(sWhy.find(c.szWhy), std::string::npos) << sWhy;
  }
}

// The patterns matched without libxml2 match what libxml2's regular expressions match.
TEST(Datatypes, SimplePatternsMatchAsLibxml2Does) {
  const char* const kPatterns[] = {
      "[0-9]{9}",  "\\d{3}-\\d{2}-\\d{4}", "[A-Z]{2}[0-9]*", "[a-z\\-]+", "X?[0-9]{1,3}",
      "[0-9]{2,}", "[A-Za-z0-9 ]{0,5}",    "\\.[0-9]+"};
  // The values probe the edges of the patterns: the empty text matches just the {0,5} pattern,
  // bytes beyond ASCII must not pass for letters or digits, and "123456789\n" catches a matcher
  // that lets a final line break through at the end anchor.
  const char* const kValues[] = {"",    "123456789",   "12345678", "1234567890", "123-45-6789",
                                 "AB",  "AB12",        "ab-c",     "\xC3\x89",   "12\xC3\x89",
                                 "X12", "1234",        "Ab 1",     ".5",         "X",
                                 "a b", "123456789\n", " 12"};
  for (const char* szPattern : kPatterns) {
    nexloS::check::internal::SimplePattern simple;
    // Fatal on purpose: if Compile declines the pattern, comparing its matches with libxml2's says
    // nothing.
    ASSERT_TRUE(nexloS::check::internal::SimplePattern::Compile(szPattern, &simple)) << szPattern;
    xmlRegexpPtr re = xmlRegexpCompile(reinterpret_cast<const xmlChar*>(szPattern));
    ASSERT_NE(re, nullptr) << szPattern;
    // xmlRegexpExec gives 1 for a match, 0 for none and a negative number on error, so comparing
    // with 1 keeps an error from counting as a match.
    for (const char* szValue : kValues)
      EXPECT_EQ(simple.Matches(szValue),
                xmlRegexpExec(re, reinterpret_cast<const xmlChar*>(szValue)) == 1)
          << szPattern << " on '" << szValue << "'";
    // The expression is freed by hand, so nothing between its compilation and this line may leave
    // the test early; the checks in the loop are EXPECTs, which carry on after a failure.
    xmlRegFreeRegexp(re);
  }
  // Left to libxml2: what could match beyond ASCII, alternatives, and counts that would need
  // to give back what they took.
  for (const char* szPattern :
       {"[^a]", "a.b", "(a|b)", "[0-9]*[0-9]{2}", "\\s", "\\p{L}", "[a-z-[aeiou]]"}) {
    nexloS::check::internal::SimplePattern simple;
    // Compile has to say no here, because Resolve stores its answer as bSimple. Take
    // "[0-9]*[0-9]{2}" on "12": a star that keeps both digits leaves none for {2}, though the text
    // does match.
    EXPECT_FALSE(nexloS::check::internal::SimplePattern::Compile(szPattern, &simple)) << szPattern;
  }
}

std::string Batch(const std::string& sBody) {
  return "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'>\n<W3Form><EIN>123456789"
         "</EIN><OtherEIN>987654321</OtherEIN><TaxPeriodEnd>2026-12-31</TaxPeriodEnd><KindOfPayer>"
         "R</KindOfPayer></W3Form>\n" +
         sBody + "</W2Batch>\n";
}

// Flattens each problem to "kind line:column path: message", so comparing two vectors checks
// order, places and wording at once.
std::vector<std::string> Report(const std::string& xml) {
  std::vector<std::string> out;
  for (const Problem& p : CheckXML(xml).problems)
    out.push_back(std::to_string(p.eKind) + " " + std::to_string(p.nLine) + ":" +
                  std::to_string(p.nColumn) + " " + p.sPath + ": " + p.sMessage);
  return out;
}

// One unknown element under the root, or a child out of place, hides nothing after or below it.
TEST(Validator, OneProblemHidesNoOther) {
  std::string members;
  for (int i = 0; i < 3; ++i)
    members += "<W2Member><SSN>12</SSN><RecNum>" + std::to_string(i) + "</RecNum></W2Member>\n";
  const std::vector<std::string> got = Report(Batch("<Unknown><SSN>1</SSN></Unknown>\n" + members));
  // The SSN inside Unknown is too short as well, yet it gets no line: the content of an unknown
  // element is not checked. Column 11 follows from the ten characters of <W2Member> before the SSN
  // tag.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "0 3:1 /W2Batch/Unknown: W2Batch takes no element Unknown",
                     "0 4:11 /W2Batch/W2Member[1]/SSN: SSN '12' must be 9 digits",
                     "0 5:11 /W2Batch/W2Member[2]/SSN: SSN '12' must be 9 digits",
                     "0 6:11 /W2Batch/W2Member[3]/SSN: SSN '12' must be 9 digits"}));
  // W3Form after the members: out of place, and still checked as W3Form.
  const std::string late =
      "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'>\n<W2Member><SSN>1</SSN>"
      "<RecNum>1</RecNum></W2Member>\n<W3Form><EIN>1</EIN></W3Form>\n</W2Batch>";
  // The same misplaced W3Form shows up twice, as missing at the root and as out of place where it
  // stands. Problems come in document order, and its EIN is at column 9, after the eight
  // characters of <W3Form>.
  EXPECT_EQ(Report(late),
            (std::vector<std::string>{
                "0 1:1 /W2Batch: W3Form is missing before W2Member; reading it through the typed "
                "classes fails",
                "0 2:11 /W2Batch/W2Member[1]/SSN: SSN '1' must be 9 digits",
                "0 3:1 /W2Batch/W3Form: W3Form is out of place: in W2Batch it comes before "
                "W2Member",
                "0 3:1 /W2Batch/W3Form: OtherEIN, TaxPeriodEnd and KindOfPayer are missing; "
                "reading them through the typed classes fails",
                "0 3:9 /W2Batch/W3Form/EIN: EIN '1' must be 9 to 10 characters (it has 1)"}));
}

TEST(Validator, StrayTextIsReportedWhereItStands) {
  std::string body;
  for (int i = 0; i < 3; ++i)
    body += "<W2Member><SSN>123456789</SSN><RecNum>1</RecNum>\n  note " + std::to_string(i) +
            "\n</W2Member>\n\n\n\n";
  EXPECT_EQ(Report(Batch(body)),
            (std::vector<std::string>{
                "0 4:3 /W2Batch/W2Member[1]: The text 'note 0' stands in W2Member, which holds "
                "elements only",
                "0 10:3 /W2Batch/W2Member[2]: The text 'note 1' stands in W2Member, which holds "
                "elements only",
                "0 16:3 /W2Batch/W2Member[3]: The text 'note 2' stands in W2Member, which holds "
                "elements only"}));
}

// What a document may hold without number is told with bounds: each prefix once, up to 64, then
// one line for the rest.
TEST(Validator, PrefixesWithoutNumberAreToldWithinABound) {
  // Seventy prefixes go six past the bound, so both kinds of message must appear. Each prefix is
  // on three elements, so a count by element instead of by prefix would show as well.
  std::string body;
  for (int i = 0; i < 70; ++i)
    body += "<p" + std::to_string(i) + ":W2Member xmlns:p" + std::to_string(i) +
            "='http://www.wagemill.com/W2Batch'><p" + std::to_string(i) + ":SSN>123456789</p" +
            std::to_string(i) + ":SSN><p" + std::to_string(i) + ":RecNum>1</p" + std::to_string(i) +
            ":RecNum></p" + std::to_string(i) + ":W2Member>\n";
  std::size_t nPrefixes = 0, nMore = 0;
  for (const Problem& p : CheckXML(Batch(body)).problems) {
    if (p.sMessage.find("is written with the prefix") != std::string::npos) ++nPrefixes;
    if (p.sMessage.find("is written with more than 64 prefixes") != std::string::npos) ++nMore;
  }
  EXPECT_EQ(nPrefixes, 64u);
  EXPECT_EQ(nMore, 1u);
}

// Our reader and libxml2's, which reads what ours declines, give the same report: places
// included, a column counting characters.
TEST(Validator, BothReadersGiveOneReport) {
  // The documents mix what two readers could place differently: entities, CDATA, comments,
  // processing instructions, prefixes, xsi:nil and missing parts. In the third, three two-byte
  // letters precede other problems on the same line, so a column counted in bytes would come out
  // three too high from there.
  const std::string kDocuments[] = {
      Batch("<W2Member><SSN>12</SSN><RecNum>-4</RecNum></W2Member>\n"
            "<W2Member><RecNum>1</RecNum><SSN>123456789</SSN></W2Member>\n"),
      Batch("<W2Member>\n  stray &amp; more\n  <SSN>123456789</SSN><SSN>1</SSN>"
            "<RecNum>x</RecNum></W2Member>\n"),
      Batch("<W2Member><SSN>\xC3\x89\xC3\x89\xC3\x89</SSN><RecNum xmlns:xsi='http://www.w3.org/"
            "2001/XMLSchema-instance' xsi:nil='true'>1</RecNum>\xC3\x89t\xC3\xA9</W2Member>\n"),
      Batch("<W2Member a='1'><SSN><![CDATA[123456789]]></SSN><RecNum> 7 </RecNum>"
            "<!-- c --><?pi x?></W2Member>\n<p:W2Member xmlns:p='http://www.wagemill.com/W2Batch'"
            "><p:SSN>1</p:SSN></p:W2Member>\n"),
      "<W2Batch xmlns='http://www.wagemill.com/W2Batch'>\n<W3Form>\n</W3Form>\n</W2Batch>",
  };
  for (const std::string& xml : kDocuments) {
    SCOPED_TRACE(xml);
    // The loaded tree (leaves packed, layout folded) walked in memory finds the same, without
    // places.
    const nexloS::IXMLDOMDocumentPtr spDoc = nexloS::CreateXMLDOMDocument();
    ASSERT_TRUE(spDoc->loadXML(xml));
    std::vector<std::string> walked, read;
    for (const Problem& p : nexloS::check::CheckDocument(spDoc).problems)
      walked.push_back(std::to_string(p.nLine) + " " + p.sPath + ": " + p.sMessage);
    for (const Problem& p : CheckXML(xml).problems)
      read.push_back("0 " + p.sPath + ": " + p.sMessage);
    EXPECT_EQ(walked, read);
    // SetReaderChoice hands back the former choice. It must be put back after the two reports, or
    // whatever is read later would still go through the forced reader.
    const auto before =
        nexloS::internal::SetReaderChoice(nexloS::internal::ReaderChoice::kLibxmlOnly);
    const std::vector<std::string> libxml = Report(xml);
    nexloS::internal::SetReaderChoice(nexloS::internal::ReaderChoice::kOwnOnly);
    const std::vector<std::string> own = Report(xml);
    nexloS::internal::SetReaderChoice(before);
    // Two empty reports would be equal too; each document has at least one problem, so the
    // comparison below has something to compare.
    EXPECT_FALSE(own.empty());
    EXPECT_EQ(own, libxml);
  }
}

}  // namespace
