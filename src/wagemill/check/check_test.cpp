/*
 * Builds small documents from text fragments, runs them through the checker and compares the
 * problems it reports by kind, place and exact wording. The shared fragments fix the layout, so
 * the expected line numbers depend on where their newlines stand. Input the reader refuses is also
 * loaded through the DOM, and the check must give the same reason and position. Further tests
 * cover the order of findings, the folding of repeated ones, threads, and the two rewriting
 * functions, which work on a loaded tree. One test changes the process's reader choice and has to
 * put it back.
 */
#include "wagemill/check/check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "wagemill/check/rewrite.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/reader.h"
#include "wagemill/w2_batch/w2_batch.h"

namespace {

using nexloS::check::CheckXML;
using nexloS::check::Problem;
using nexloS::check::Vocabulary;

// A W2Batch with one member, the W-3 section's children given.
std::string Batch(const std::string& sW3, const std::string& sMember) {
  return "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'>\n<W3Form>" + sW3 +
         "</W3Form>\n<W2Member>" + sMember + "</W2Member>\n</W2Batch>";
}
// A W-3 section that gives no findings by itself, so whatever a case reports comes from what that
// case adds. The values count: an EIN has to be 9 to 10 characters long, for example.
const char kW3[] =
    "<EIN>123456789</EIN><OtherEIN>987654321</OtherEIN><TaxPeriodEnd>2026-12-31</TaxPeriodEnd>"
    "<KindOfPayer>R</KindOfPayer>";
// The least a member needs: leaving out either child is a finding of its own, as the "missing
// child" and "missing at the end" cases show.
const char kMember[] = "<SSN>123456789</SSN><RecNum>1</RecNum>";

// The tail lands after KindOfPayer, a place where FinalReturnInd may stand, so a case about its
// value gets no finding about its order as well.
std::string W3With(const std::string& sTail) { return kW3 + sTail; }

// Text for failure messages: one line per problem, with the column that the compared strings leave
// out. The kind prints as its enum number: 0 schema, 1 typed, 2 parse, 3 file.
std::string Shown(const std::vector<Problem>& problems) {
  std::string out;
  for (const Problem& p : problems)
    out += std::to_string(p.eKind) + " " + std::to_string(p.nLine) + ":" +
           std::to_string(p.nColumn) + " " + p.sPath + ": " + p.sMessage + "\n";
  return out;
}

TEST(Check, FindingsOnSmallDocuments) {
  // The cases are filled in by position, so the order of these fields matters. The last two have
  // defaults, and a case that needs the filter must also spell out the vocabulary before it.
  struct Case {
    const char* szWhat;
    std::string sXML;
    // Every finding, "kind line path: message".
    std::vector<std::string> expected;
    // With kAuto the vocabulary follows from the root. The case with a PayrollFormInfo root asks
    // for kW2Batch instead, because the mismatch is a finding only when another vocabulary was
    // requested.
    Vocabulary eAs = Vocabulary::kAuto;
    // Only the findings whose message holds this text are compared.
    const char* szOnly = "";
  };
  // The W-3 section without its EIN, for cases that supply one. Some cases take substr(0, 30),
  // which is exactly the OtherEIN element: 10 characters of start tag, 9 digits and 11 of end tag.
  // A longer or shorter value would cut the markup in the wrong place.
  const std::string kTail =
      "<OtherEIN>987654321</OtherEIN><TaxPeriodEnd>2026-12-31</TaxPeriodEnd>"
      "<KindOfPayer>R</KindOfPayer>";
  const Case kCases[] = {
      {"clean", Batch(kW3, kMember), {}},
      {"boolean with white space",
       Batch(W3With("<FinalReturnInd> true </FinalReturnInd>"), kMember),
       {"1 2 /W2Batch/W3Form/FinalReturnInd: FinalReturnInd ' true ' means true, but the typed "
        "classes read false (they do not trim white space)"}},
      {"boolean 1 reads true", Batch(W3With("<FinalReturnInd>1</FinalReturnInd>"), kMember), {}},
      {"boolean that is no boolean",
       Batch(W3With("<FinalReturnInd>yes</FinalReturnInd>"), kMember),
       {"0 2 /W2Batch/W3Form/FinalReturnInd: FinalReturnInd 'yes' is no boolean (true, false, 1 "
        "or 0): the typed classes read false"}},
      // XML Schema collapses the white space of a number and takes a sign on an unsigned one;
      // the typed classes read them right.
      {"number with white space reads right",
       Batch(kW3, "<SSN>123456789</SSN><RecNum>\n 12 </RecNum>"),
       {}},
      {"number with blanks", Batch(kW3, "<SSN>123456789</SSN><RecNum> 7 </RecNum>"), {}},
      {"unsigned number with a sign and leading zeros",
       Batch(kW3, "<SSN>123456789</SSN><RecNum>+0008</RecNum>"),
       {}},
      {"number that does not read",
       Batch(kW3, "<SSN>123456789</SSN><RecNum>1x</RecNum>"),
       {"0 3 /W2Batch/W2Member[1]/RecNum: RecNum '1x' is no unsigned number: the typed classes "
        "read 1"}},
      {"number beyond the class",
       Batch(kW3, "<SSN>123456789</SSN><RecNum>4294967296</RecNum>"),
       {"0 3 /W2Batch/W2Member[1]/RecNum: RecNum '4294967296' is out of range (0 to 4294967295): "
        "the typed classes read 4294967295"}},
      {"negative unsigned number",
       Batch(kW3, "<SSN>123456789</SSN><RecNum>-4</RecNum>"),
       {"0 3 /W2Batch/W2Member[1]/RecNum: RecNum '-4' is no unsigned number: the typed classes "
        "read 4294967292"}},
      {"date with white space",
       Batch("<EIN>123456789</EIN><OtherEIN>987654321</OtherEIN><TaxPeriodEnd> 2026-12-31"
             "</TaxPeriodEnd><KindOfPayer>R</KindOfPayer>",
             kMember),
       {"1 2 /W2Batch/W3Form/TaxPeriodEnd: TaxPeriodEnd ' 2026-12-31' means 2026-12-31, but the "
        "typed classes read 'Invalid DateTime' (they do not trim white space)"}},
      {"date the class cannot hold",
       Batch("<EIN>123456789</EIN>" + kTail.substr(0, 30) +
                 "<TaxPeriodEnd>0050-01-01</TaxPeriodEnd><KindOfPayer>R</KindOfPayer>",
             kMember),
       {"1 2 /W2Batch/W3Form/TaxPeriodEnd: TaxPeriodEnd '0050-01-01' is outside the years 100 to "
        "9999 that its class holds"}},
      {"no such date",
       Batch("<EIN>123456789</EIN>" + kTail.substr(0, 30) +
                 "<TaxPeriodEnd>2026-02-30</TaxPeriodEnd><KindOfPayer>R</KindOfPayer>",
             kMember),
       {"0 2 /W2Batch/W3Form/TaxPeriodEnd: TaxPeriodEnd '2026-02-30' is no date (YYYY-MM-DD): the "
        "typed classes read 'Invalid DateTime'"}},
      {"date written from an invalid date",
       Batch("<EIN>123456789</EIN>" + kTail.substr(0, 30) +
                 "<TaxPeriodEnd>Invalid DateTime</TaxPeriodEnd><KindOfPayer>R</KindOfPayer>",
             kMember),
       {"0 2 /W2Batch/W3Form/TaxPeriodEnd: TaxPeriodEnd 'Invalid DateTime' was written from an "
        "invalid date; correct the value where the file is made"}},
      {"restricted value too short",
       Batch("<EIN>12</EIN>" + kTail, kMember),
       {"0 2 /W2Batch/W3Form/EIN: EIN '12' must be 9 to 10 characters (it has 2)"}},
      // Lengths count characters: nine of two bytes are an EIN, five beyond the BMP (twenty
      // bytes) too few.
      {"restricted value of two-byte characters",
       Batch("<EIN>\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89</EIN>" +
                 kTail,
             kMember),
       {}},
      {"restricted value of characters beyond the BMP",
       Batch("<EIN>\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
             "\xF0\x9F\x98\x80</EIN>" +
                 kTail,
             kMember),
       {"0 2 /W2Batch/W3Form/EIN: EIN '\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F"
        "\x98\x80\xF0\x9F\x98\x80' must be 9 to 10 characters (it has 5)"}},
      {"pattern",
       Batch(kW3, "<SSN>12</SSN><RecNum>1</RecNum>"),
       {"0 3 /W2Batch/W2Member[1]/SSN: SSN '12' must be 9 digits"}},
      {"missing child",
       Batch(kW3, "<RecNum>1</RecNum>"),
       {"0 3 /W2Batch/W2Member[1]: SSN is missing before RecNum; reading it through the typed "
        "classes fails"}},
      {"missing at the end",
       Batch(kW3, "<SSN>123456789</SSN>"),
       {"0 3 /W2Batch/W2Member[1]: RecNum is missing; reading it through the typed classes "
        "fails"}},
      {"child twice",
       Batch(kW3, "<SSN>123456789</SSN><SSN>123456789</SSN><RecNum>1</RecNum>"),
       {"0 3 /W2Batch/W2Member[1]/SSN[2]: SSN appears again where W2Member holds one; the typed "
        "classes read the first"}},
      {"children swapped",
       Batch(kW3, "<RecNum>1</RecNum><SSN>12</SSN>"),
       {"0 3 /W2Batch/W2Member[1]: SSN is missing before RecNum; reading it through the typed "
        "classes fails",
        "0 3 /W2Batch/W2Member[1]/SSN: SSN is out of place: in W2Member it comes before RecNum",
        "0 3 /W2Batch/W2Member[1]/SSN: SSN '12' must be 9 digits"}},
      {"element in no namespace",
       Batch(kW3, "<SSN xmlns=''>123456789</SSN><RecNum>1</RecNum>"),
       {"0 3 /W2Batch/W2Member[1]: SSN is missing before RecNum; reading it through the typed "
        "classes fails",
        "0 3 /W2Batch/W2Member[1]/SSN: SSN is in no namespace, not in W2Batch's; W2Member takes "
        "no such element and the typed classes do not see it"}},
      {"unknown element, then bad values",
       Batch(kW3, "<Extra/><SSN>12</SSN><RecNum>-1</RecNum>"),
       {"0 3 /W2Batch/W2Member[1]/Extra: W2Member takes no element Extra",
        "0 3 /W2Batch/W2Member[1]/SSN: SSN '12' must be 9 digits",
        "0 3 /W2Batch/W2Member[1]/RecNum: RecNum '-1' is no unsigned number: the typed classes "
        "read 4294967295"}},
      {"attributes",
       "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Other='1'>\n<W3Form>" + std::string(kW3) +
           "</W3Form>\n<W2Member>" + kMember + "</W2Member>\n</W2Batch>",
       {"0 1 /W2Batch: W2Batch takes no attribute Other",
        "0 1 /W2Batch: W2Batch needs the attribute Version"}},
      {"attribute value",
       "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='" + std::string(21, 'v') +
           "'>\n<W3Form>" + kW3 + "</W3Form>\n<W2Member>" + kMember + "</W2Member>\n</W2Batch>",
       {"0 1 /W2Batch: Version '" + std::string(21, 'v') +
        "' must be at most 20 characters (it has 21)"}},
      {"xsi:nil",
       Batch(kW3,
             "<SSN xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
             "xsi:nil='true'>123456789</SSN><RecNum>1</RecNum>"),
       {"0 3 /W2Batch/W2Member[1]/SSN: SSN may not be nil (xsi:nil)"}},
      {"xsi:type of a simple type on a complex element",
       Batch(kW3, "<SSN>123456789</SSN><RecNum>1</RecNum>")
           .replace(0, 8,
                    "<W2Batch xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
                    "xmlns:xs='http://www.w3.org/2001/XMLSchema' xsi:type='xs:string'"),
       {"0 1 /W2Batch: xsi:type 'xs:string' names no type that W2Batch may take"}},
      {"root of another vocabulary",
       "<PayrollFormInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'/>",
       {"0 1 /PayrollFormInfo: The root element belongs to the PayrollFormInfo vocabulary, not to "
        "W2Batch"},
       Vocabulary::kW2Batch},
      {"prefixed vocabulary",
       "<w2:W2Batch xmlns:w2='http://www.wagemill.com/W2Batch' Version='1'>\n<w2:W3Form/>"
       "</w2:W2Batch>",
       {"1 2 /W2Batch/W3Form: The W2Batch vocabulary is written with the prefix 'w2'; the typed "
        "classes find no element written so (rewrite the document with the vocabulary in the "
        "default namespace)"},
       Vocabulary::kAuto,
       "prefix"},
      // The root class stands for the root whatever its name: only children are looked up.
      {"prefix on the root only",
       "<w2:W2Batch xmlns:w2='http://www.wagemill.com/W2Batch' "
       "xmlns='http://www.wagemill.com/W2Batch' Version='1.0'>\n<W3Form>" +
           std::string(kW3) + "</W3Form>\n<W2Member>" + kMember + "</W2Member>\n</w2:W2Batch>",
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szWhat);
    const nexloS::check::CheckResult result = CheckXML(c.sXML, c.eAs);
    // Schema and typed findings do not end the reading; a parse or file problem would, and would
    // make this false.
    EXPECT_TRUE(result.Readable());
    // Holds for the PayrollFormInfo root too, since the summary names the vocabulary checked
    // against, which that case requested.
    EXPECT_EQ(result.eVocabulary, Vocabulary::kW2Batch);
    std::vector<std::string> got;
    for (const Problem& p : result.problems)
      if (p.sMessage.find(c.szOnly) != std::string::npos)
        got.push_back(std::to_string(p.eKind) + " " + std::to_string(p.nLine) + " " + p.sPath +
                      ": " + p.sMessage);
    EXPECT_EQ(got, c.expected) << Shown(result.problems);
  }
}

TEST(Check, ProblemsAreSortedAndUnlimited) {
  std::string members;
  for (int i = 0; i < 300; ++i) members += "<W2Member>\n<SSN>1</SSN><RecNum>x</RecNum></W2Member>";
  const std::string xml = "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1'>" +
                          std::string("<W3Form>") + kW3 + "</W3Form>" + members + "</W2Batch>";
  const auto result = CheckXML(xml);
  // Per member: the pattern breach of SSN and the bad RecNum, each one line.
  ASSERT_EQ(result.problems.size(), 600u) << Shown(result.problems);
  // Equal lines are allowed because the two findings of one member share a line: 600 problems lie
  // on 300 lines.
  for (std::size_t k = 1; k < result.problems.size(); ++k)
    EXPECT_LE(result.problems[k - 1].nLine, result.problems[k].nLine);
  EXPECT_EQ(result.problems.back().sPath, "/W2Batch/W2Member[300]/RecNum");
  EXPECT_EQ(result.problems.back().nLine, 301);
}

// Text where none may stand is one finding for each run between two tags, however many pieces
// a reader hands it in (an entity reference is one of its own to libxml2), at the place where
// it starts; the same text again in one element only counts, at its first place.
TEST(Check, RepeatedFindingsOfOneElementAreOne) {
  std::string sRun;
  // Each reference stands for one '&', so a run is 100,000 characters of text, which libxml2
  // delivers in as many pieces. Reporting by piece rather than by run would give a flood of
  // findings here.
  for (int i = 0; i < 100000; ++i) sRun += "&amp;";
  const std::string xml =
      "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'>\n<W3Form>\n  " + sRun +
      "<EIN>123456789</EIN>\n" + sRun +
      "<OtherEIN>987654321</OtherEIN><TaxPeriodEnd>2026-12-31</TaxPeriodEnd>"
      "<KindOfPayer>R</KindOfPayer>" +
      sRun + "</W3Form>\n<W2Member>" + kMember + "</W2Member>\n</W2Batch>";
  // With kBoth our own reader goes first and libxml2 takes over if it declines; kLibxmlOnly goes
  // straight to libxml2. Both ways have to give the same single finding, though they cut the text
  // differently.
  for (const auto choice :
       {nexloS::internal::ReaderChoice::kBoth, nexloS::internal::ReaderChoice::kLibxmlOnly}) {
    const auto before = nexloS::internal::SetReaderChoice(choice);
    const auto result = CheckXML(xml);
    // Put back before the assertions, because a failing ASSERT leaves the test at once and the
    // changed choice would then carry over into later tests.
    nexloS::internal::SetReaderChoice(before);
    ASSERT_EQ(result.problems.size(), 1u) << Shown(result.problems);
    EXPECT_EQ(result.problems[0].sPath, "/W2Batch/W3Form");
    EXPECT_EQ(result.problems[0].nLine, 3);
    EXPECT_EQ(result.problems[0].nColumn, 3);
    // The quoted value is cut after 64 characters. The three runs differ in the white space around
    // them, yet count as the same text, hence "(3 times)".
    EXPECT_EQ(result.problems[0].sMessage,
              "The text '" + std::string(64, '&') +
                  "...' stands in W3Form, which holds elements only (3 times)");
  }
}

TEST(Check, ParseFailuresStopAndComeLast) {
  struct Case {
    const char* szXML;
    long nLine;
    const char* szMessage;
  };
  // Messages are given without a position, since a Problem keeps line and column in fields of
  // their own.
  const Case kCases[] = {
      {"", 1, "Document is empty"},
      {"<W2Batch xmlns='http://www.wagemill.com/W2Batch'>\n<W3Form></W2Batch>", 2,
       "Opening and ending tag mismatch: W3Form line 2 and W2Batch"},
      {"<!DOCTYPE W2Batch [<!ENTITY a 'b'>]><W2Batch/>", 1,
       "Document type declarations are not allowed (DOCTYPE W2Batch)"},
      {"<W2Batch xmlns='http://www.wagemill.com/W2Batch'><x:y/></W2Batch>", 1,
       "Namespace prefix x on y is not defined"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szXML);
    const auto result = CheckXML(c.szXML);
    EXPECT_FALSE(result.Readable());
    // Must be an ASSERT: back() on an empty vector is undefined, so the test may not go on. The
    // looser check on the count is deliberate, as findings made before the failure, such as those
    // of an incomplete W3Form, may stand ahead of it.
    ASSERT_FALSE(result.problems.empty());
    EXPECT_EQ(result.problems.back().eKind, Problem::kParse);
    EXPECT_EQ(result.problems.back().nLine, c.nLine);
    EXPECT_EQ(result.problems.back().sMessage, c.szMessage);
  }
}

// The names differ (a0, a1, ...) because a repeated attribute is itself a well-formedness error
// and would hide the limit being tested. The leading blank lets the result go straight after an
// element name.
std::string Attributes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "='v'";
  return out;
}
// Prefixes differ for the same reason as the attribute names: declaring one twice in a tag is an
// error of its own.
std::string Declarations(int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += " xmlns:p" + std::to_string(i) + "='urn:p" + std::to_string(i) + "'";
  return out;
}
std::string Utf16Le(const std::string& ascii) {
  std::string out;
  // The braces make a string of two characters, the letter and a zero byte; parentheses would mean
  // c copies of '\0'. So 'W' becomes the bytes 57 00. This holds for ASCII input alone, and no
  // byte order mark is written.
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

using wagemill_testing::TempFile;

// What load says, as the check says it: the reason and where ("Reason, at line L, column C.").
std::string AsLoadSays(const Problem& p) {
  if (p.nLine <= 0) return p.sMessage + ".";
  return p.sMessage + ", at line " + std::to_string(p.nLine) + ", column " +
         std::to_string(p.nColumn) + ".";
}

// Whatever the reader refuses, the check reports as a read failure with the reader's message and
// position, and nothing of what the reader never reached.
TEST(Check, RefusesWhatTheReaderRefuses) {
  // The start tag is left open so that attributes or declarations can be put in; kBody begins with
  // the '>' that closes it.
  const std::string kOpen = "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'";
  const std::string kBody = std::string(">\n<W3Form>") + kW3 + "</W3Form>\n<W2Member>" + kMember +
                            "</W2Member>\n</W2Batch>";
  using namespace std::string_literals;
  struct Case {
    const char* szWhat;
    // A std::string, since several inputs hold zero bytes. Their literals carry the s suffix,
    // which keeps the full length where a plain literal would end at the first NUL.
    std::string sXML;
    // False for the UTF-16 and UTF-32 inputs: a text has to be UTF-8 and is refused on its own
    // terms, so its message need not match load's for a file.
    bool bAlsoAsText;  // the same through CheckXML
    bool bOnly;        // the refusal is the only problem: what comes before it is clean
  };
  std::string deep = kOpen + ">";
  // With the root this makes 301 levels, past the limit of 256. Nested W3Form elements are schema
  // findings too, so the refusal is not the only problem in this case.
  for (int i = 0; i < 300; ++i) deep += "<W3Form>";
  const std::string sMember = Batch(kW3, kMember);
  // Cases that insert into sMember work on a copy. The 9 added to the position is the length of
  // "<W2Member", which puts the attributes right after the name. A start tag with too many
  // attributes is refused whole, so its unknown attributes a0, a1 and so on give no schema
  // findings beside the refusal.
  const Case kCases[] = {
      {"100,000 attributes on the root", kOpen + Attributes(100000) + kBody, true, true},
      {"10,001 attributes on a member",
       std::string(sMember).insert(sMember.find("<W2Member") + 9, Attributes(10001)), true, true},
      {"1,001 declarations on a valid root", kOpen + Declarations(1001) + kBody, true, true},
      {"deeper than 256", deep, true, false},
      {"a DOCTYPE", "<!DOCTYPE W2Batch>" + Batch(kW3, kMember), true, true},
      {"not well-formed", kOpen + ">\n<W3Form></W2Batch>", true, false},
      {"nothing but a comment", "<!-- c -->", true, true},
      {"text before the root", "abc", true, true},
      {"a NUL before the root", "\0<W2Batch/>"s, true, true},
      {"not UTF-8", "\xFF<W2Batch/>", true, true},
      {"overlong UTF-8 in a CDATA section",
       std::string(sMember).insert(sMember.find("</W2Batch>"), "<![CDATA[a\xC1\xBC]]>"), true,
       false},
      {"UTF-16LE without a byte order mark", Utf16Le(Batch(kW3, kMember)), false, true},
      {"UTF-16BE without a byte order mark", "\0<\0W\0/\0>"s, false, true},
      {"UTF-32LE", "<\0\0\0W\0\0\0/\0\0\0>\0\0\0"s, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szWhat);
    const TempFile file(c.sXML);
    nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
    ASSERT_FALSE(doc->load(file.Path().c_str()));
    // Taken from load itself rather than written out here, so the test follows any change of
    // wording and fails when the two ways of reading part company.
    const std::string sLoad = doc->parseError()->reason();
    std::vector<std::pair<const char*, nexloS::check::CheckResult>> checks = {
        {"file", nexloS::check::CheckFile(file.Path())}};
    if (c.bAlsoAsText) checks.emplace_back("text", CheckXML(c.sXML));
    for (const auto& check : checks) {
      SCOPED_TRACE(check.first);
      // An ASSERT returns from the function it stands in. Inside this lambda it ends one check,
      // and the loop still goes on to the next one and the next case.
      [&] {
        const auto& problems = check.second.problems;
        EXPECT_FALSE(check.second.Readable());
        ASSERT_FALSE(problems.empty());
        if (c.bOnly) {
          EXPECT_EQ(problems.size(), 1u) << Shown(problems);
        }
        EXPECT_EQ(problems.back().eKind, Problem::kParse);
        EXPECT_EQ(AsLoadSays(problems.back()), sLoad);
      }();
    }
  }
}

TEST(Check, DeepNestingIsRefused) {
  std::string xml;
  // The tags are balanced, which leaves the depth as the one reason to refuse the text.
  for (int i = 0; i < 300; ++i) xml += "<a>";
  for (int i = 0; i < 300; ++i) xml += "</a>";
  const auto result = CheckXML(xml);
  // Readable() is true for an empty list, so passing this assertion also means that back() has an
  // element.
  ASSERT_FALSE(result.Readable());
  EXPECT_EQ(result.problems.back().sMessage,
            "The document nests elements more than 256 levels deep");
}

TEST(Check, FilesThatCannotBeRead) {
  struct Case {
    const char* szPath;
    const char* szMessage;
  };
  // The expected texts are the system's own error messages, as strerror words them. The root
  // directory gives its error text too, not the "Not a regular file" that other kinds of file get.
  const Case kCases[] = {{"/nonexistent/w2.xml", "No such file or directory"},
                         {"/", "Is a directory"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szPath);
    const auto result = nexloS::check::CheckFile(c.szPath);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].eKind, Problem::kFile);
    EXPECT_EQ(result.problems[0].sMessage, c.szMessage);
  }
}

TEST(Check, ForeignRootIsNamed) {
  const auto result = CheckXML("<r xmlns='urn:r'/>");
  // Nothing was requested and the root fits neither vocabulary, so the result stays at kAuto. The
  // message writes the root's name as {namespace}name.
  EXPECT_EQ(result.eVocabulary, Vocabulary::kAuto);
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(
      result.problems[0].sMessage,
      "The root element {urn:r}r belongs to neither W2Batch (http://www.wagemill.com/W2Batch) "
      "nor PayrollFormInfo (http://www.wagemill.com/PayrollFormInfo/2004)");
}

TEST(Check, ThreadsCheckAtOnce) {
  // Each thread compiles its own schemas on first use; both vocabularies, at the same moment.
  const std::string w2 = Batch(kW3, "<SSN>1</SSN><RecNum>1</RecNum>");
  const std::string pfi = "<PayrollFormInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'/>";
  // Sized before any thread starts and not resized after, so each thread can write its own element
  // without a lock.
  std::vector<std::size_t> counts(8);
  std::vector<std::thread> threads;
  // Odd numbers check the W2Batch text and even ones the PayrollFormInfo text. t is captured by
  // value because the loop goes on changing it; the rest is captured by reference and outlives the
  // threads, which are joined below.
  for (std::size_t t = 0; t < counts.size(); ++t)
    threads.emplace_back([&, t] { counts[t] = CheckXML(t % 2 ? w2 : pfi).problems.size(); });
  for (std::thread& t : threads) t.join();
  // The same checks run again on this thread once the others are done, so the expected counts come
  // from calls that had no company.
  for (std::size_t t = 0; t < counts.size(); ++t)
    EXPECT_EQ(counts[t], CheckXML(t % 2 ? w2 : pfi).problems.size()) << t;
  // Without these two, equal counts of zero would pass. Thread 0 had the bare PayrollFormInfo root
  // and thread 1 the SSN that is not 9 digits.
  EXPECT_GT(counts[0], 0u);
  EXPECT_GT(counts[1], 0u);
}

TEST(Rewrite, RemovesVocabularyPrefixesOnly) {
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  ASSERT_TRUE(doc->loadXML(
      "<w2:W2Batch xmlns:w2='http://www.wagemill.com/W2Batch' xmlns:o='urn:o' Version='1'>"
      "<!--c--><w2:W3Form o:a='v'><w2:EIN>1<![CDATA[2]]></w2:EIN><o:x><w2:SSN>9</w2:SSN></o:x>"
      "</w2:W3Form></w2:W2Batch>"));
  // The count is of elements renamed: W2Batch, W3Form, EIN and SSN. The SSN counts although it
  // stands inside o:x, while o:x and the attribute o:a keep their prefix.
  EXPECT_EQ(nexloS::check::RemoveVocabularyPrefixes(doc), 4);
  // The vocabulary becomes the default namespace on the root. The w2 declaration stays, as do the
  // comment and the CDATA section.
  EXPECT_EQ(
      doc->documentElement()->xml(),
      "<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\" "
      "xmlns:w2=\"http://www.wagemill.com/W2Batch\" xmlns:o=\"urn:o\" Version=\"1\"><!--c-->"
      "<W3Form o:a=\"v\"><EIN>1<![CDATA[2]]></EIN><o:x><SSN>9</SSN></o:x></W3Form></W2Batch>");
  // The purpose of the rewrite: typed classes find no child written with a prefix, and after it
  // they read EIN, joining the text "1" and the CDATA "2".
  W2BATCH::CW2BatchType batch(doc);
  EXPECT_EQ(nexloS::CString(batch.GetW3Form().GetEIN()), "12");
}

TEST(Rewrite, IndentsElementOnlyContentAndKeepsText) {
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  ASSERT_TRUE(doc->loadXML("<a>\n<b> x </b>  <c><d/></c><e>t<f/>u</e></a>"));
  // Kept to show below that indenting builds a new text and leaves the tree as it was.
  const std::string before = doc->xml();
  // Elements holding elements alone get new line breaks, two blanks per level, so d at depth 2 has
  // four. The old white space in a is replaced, not added to. The text " x " keeps its blanks, and
  // e, which mixes text and elements, stays on one line because a break there would alter its
  // text.
  EXPECT_EQ(nexloS::check::IndentedXML(doc, 2),
            "<a>\n  <b> x </b>\n  <c>\n    <d/>\n  </c>\n  <e>t<f/>u</e>\n</a>\n");
  EXPECT_EQ(doc->xml(), before);
  // A width of 17 is refused with an exception rather than cut down to one that is accepted.
  EXPECT_THROW(nexloS::check::IndentedXML(doc, 17), nexloS::_com_error);
}

}  // namespace
