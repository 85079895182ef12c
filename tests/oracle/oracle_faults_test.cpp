// The three schema verdicts of check_diff_fuzzer.cpp on a fixed table of documents, judged as
// the fuzz target judges them, with a document for each known fault of an oracle that shows the
// oracle really does give another verdict than XML Schema's, and the checker XML Schema's.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "oracle_faults.h"
#include "schema_verdicts.h"
#include "test_support.h"

namespace {

using wagemill_testing::DocumentView;
using wagemill_testing::kOracleFaults;
using wagemill_testing::Oracle;
using wagemill_testing::OracleFault;
using wagemill_testing::Verdict;
using wagemill_testing::Verdicts;
using wagemill_testing::Vocabulary;

// Both declarations begin with a space and use single quotes, so they can be spliced in straight
// after an element's name or its last attribute. They bind the prefix on the edited element
// itself, and the rows that need xsi or xs carry their own binding.
const char kXsi[] = " xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";
const char kXs[] = " xmlns:xs='http://www.w3.org/2001/XMLSchema'";

std::string Sample(Vocabulary v) {
  return wagemill_testing::ReadFile(
      std::string(WAGEMILL_TESTDATA_DIR "/check/") +
      (v == Vocabulary::kW2Batch ? "w2_good.xml" : "payroll_good.xml"));
}

// The sample with the first occurrence of `from` replaced by `to`.
std::string Edited(Vocabulary v, const std::string& from, const std::string& to) {
  // The edit works on the text, not on a parsed tree, which lets rows make documents that are not
  // well-formed, such as one with an end tag removed. Only the first match changes, and since the
  // patterns include the opening '<', "<EIN>" cannot match inside "<OtherEIN>".
  std::string xml = Sample(v);
  const std::size_t at = xml.find(from);
  // A sample file that no longer holds the pattern fails the running test here. ADD_FAILURE is not
  // fatal, and the fatal assertions cannot be used in a function that returns a value, so the
  // unedited sample goes on to the caller and may cause further failures.
  if (at == std::string::npos) {
    ADD_FAILURE() << "no '" << from << "' in the sample";
    return xml;
  }
  return xml.replace(at, from.size(), to);
}

// The payroll sample with a TaxItemTotals, for its TaxRate, the one plain xs:decimal.
std::string WithTaxRate(const std::string& attributes, const std::string& value) {
  // The pattern spans a line break and one space of indentation, so reformatting that part of the
  // payroll sample breaks each caller. The attributes go right behind "<TaxRate" and must start
  // with a space of their own or be empty; neither argument is escaped.
  return Edited(Vocabulary::kPayrollFormInfo, "</FederalTotals>\n </CompanyInfo>",
                "</FederalTotals><TaxItemTotals><TotalWagesAndTips>0</TotalWagesAndTips>"
                "<TaxableWagesAndTips>0</TaxableWagesAndTips><TaxAmount>0</TaxAmount><TaxRate" +
                    attributes + ">" + value +
                    "</TaxRate><PeriodBeginDate>a</PeriodBeginDate><PeriodEndDate>b"
                    "</PeriodEndDate><TaxTableID>1</TaxTableID></TaxItemTotals></CompanyInfo>");
}

// Finds a fault by its oracle and a part of its phrase, and returns a pointer into kOracleFaults.
// The tests compare faults by address, so the pointers from MatchFaults must lead into the same
// table for the sets to agree.
const OracleFault* Fault(Oracle oracle, const std::string& what) {
  // The first hit wins, so a phrase must be distinctive among the faults of its oracle. It need
  // not be so across oracles: "CDATA" is looked up once for Xerces and once for libxml2.
  for (const OracleFault& f : kOracleFaults)
    if (f.oracle == oracle && std::string(f.what).find(what) != std::string::npos) return &f;
  ADD_FAILURE() << "no known fault '" << what << "'";
  // Callers go on after a miss: one test skips the null, and the other puts it into a set where it
  // matches no table entry. The failure recorded above is what makes the test fail.
  return nullptr;
}

// One document with what is expected of it. An empty fault list is a claim too: both oracles must
// then give the same verdict as XML Schema.
struct Row {
  const char* name;
  Vocabulary v;
  std::string xml;
  Verdict xmlSchema;
  // The known faults (by a part of their phrase and their oracle) the document shows; every
  // one must give the oracle another verdict than XML Schema's.
  std::vector<std::pair<Oracle, const char*>> faults;
};

// Builds the table afresh on each call and reads the sample files again each time. Rows own their
// XML, while the names and phrases are string literals, so a Row may be copied freely.
std::vector<Row> Rows() {
  constexpr Vocabulary w2 = Vocabulary::kW2Batch, pfi = Vocabulary::kPayrollFormInfo;
  const Verdict valid = Verdict::kValid, invalid = Verdict::kInvalid,
                unreadable = Verdict::kUnreadable;
  // The root's start tag up to its namespace, without the closing '>', so that a row can add
  // attributes behind it or swap the namespace. It must match the sample to the letter, double
  // quotes included.
  const std::string w2Root = "<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\"";
  // Four UTF-8 bytes for one character that takes two UTF-16 units. With the EIN limits of 9 to
  // 10, nine digits and this make 10 characters, which fit, but 11 units, which do not; seven
  // digits and this make 8 characters, too few, but 9 units, which would pass.
  const std::string nonBmp = "\xF0\x9F\x98\x80";
  // Numeric rows sit right at a limit. 1.505 needs three fraction digits where 1.500 needs one,
  // since trailing zeros do not count; 9223372036854775808 is one more than the largest xs:long;
  // the long GrossPay has 28 digits before the point and 2 after it, 30 in all and so more than
  // 24.
  return {
      // The verdicts the oracles give alike.
      {"w2 sample", w2, Sample(w2), valid, {}},
      {"payroll sample", pfi, Sample(pfi), valid, {}},
      {"comment, instruction and a referenced space in element-only content",
       w2,
       Edited(w2, "<W3Form>", "<W3Form><!-- c --><?pi x?>&#32;"),
       valid,
       {}},
      {"text in element-only content", w2, Edited(w2, "<W3Form>", "<W3Form>x"), invalid, {}},
      {"a no-break space in element-only content",
       w2,
       Edited(w2, "<W3Form>", "<W3Form>&#160;"),
       invalid,
       {}},
      {"an element no type declares",
       w2,
       Edited(w2, "<W3Form>", "<W3Form><Unknown/>"),
       invalid,
       {}},
      {"a required element missing", w2, Edited(w2, "<EIN>123456789</EIN>", ""), invalid, {}},
      {"siblings swapped",
       w2,
       Edited(w2, "<EIN>123456789</EIN>\n    <OtherEIN>987654321</OtherEIN>",
              "<OtherEIN>987654321</OtherEIN><EIN>123456789</EIN>"),
       invalid,
       {}},
      {"a repeatable element doubled",
       w2,
       Edited(w2, "<W2Member>",
              "<W2Member><SSN>323456789</SSN><RecNum>3</RecNum></W2Member><W2Member>"),
       valid,
       {}},
      {"an element that may stand once doubled",
       w2,
       Edited(w2, "<KindOfPayer>R</KindOfPayer>",
              "<KindOfPayer>R</KindOfPayer><KindOfPayer>R</KindOfPayer>"),
       invalid,
       {}},
      {"an undeclared attribute", w2, Edited(w2, "<W3Form>", "<W3Form foo='1'>"), invalid, {}},
      {"the vocabulary written with a prefix",
       w2,
       "<v:W2Batch xmlns:v='http://www.wagemill.com/W2Batch' Version='1'><v:W3Form>"
       "<v:EIN>123456789</v:EIN><v:OtherEIN>987654321</v:OtherEIN>"
       "<v:TaxPeriodEnd>2026-12-31</v:TaxPeriodEnd><v:KindOfPayer>R</v:KindOfPayer></v:W3Form>"
       "<v:W2Member><v:SSN>123456789</v:SSN><v:RecNum>1</v:RecNum></v:W2Member></v:W2Batch>",
       valid,
       {}},
      {"an element in another namespace",
       w2,
       Edited(w2, "<EIN>123456789</EIN>", "<EIN xmlns='urn:other'>123456789</EIN>"),
       invalid,
       {}},
      {"the root in the other vocabulary's namespace",
       w2,
       Edited(w2, w2Root, "<W2Batch xmlns=\"http://www.wagemill.com/PayrollFormInfo/2004\""),
       invalid,
       {}},
      {"xsi:type naming the declared type",
       w2,
       Edited(w2, "<EIN>",
              std::string("<EIN") + kXsi +
                  " xmlns:w2='http://www.wagemill.com/W2Batch' xsi:type='w2:EINType'>"),
       valid,
       {}},
      {"xsi:type naming a type derived from the declared one",
       w2,
       Edited(w2, "<RecNum>",
              std::string("<RecNum") + kXsi + kXs + " xsi:type='xs:unsignedShort'>"),
       valid,
       {}},
      {"xsi:type naming a type the declared one does not derive",
       w2,
       Edited(w2, "<RecNum>", std::string("<RecNum") + kXsi + kXs + " xsi:type='xs:string'>"),
       invalid,
       {}},
      {"xsi:type of a built-in simple type on an element of complex type",
       w2,
       Edited(w2, "<W3Form>", std::string("<W3Form") + kXsi + kXs + " xsi:type='xs:string'>"),
       invalid,
       {}},
      {"xsi:nil on an element that is not nillable",
       w2,
       Edited(w2, "<KindOfPayer>", std::string("<KindOfPayer") + kXsi + " xsi:nil='false'>"),
       invalid,
       {}},
      {"a schema location hint of a pair",
       w2,
       Edited(w2, w2Root,
              w2Root + kXsi + " xsi:schemaLocation='http://www.wagemill.com/W2Batch W2.xsd'"),
       valid,
       {}},
      {"an integer as xs:integer on a decimal",
       pfi,
       WithTaxRate(std::string(kXsi) + kXs + " xsi:type='xs:integer'", "+0012"),
       valid,
       {}},
      {"a date that does not exist", w2, Edited(w2, "2026-12-31", "2026-02-30"), invalid, {}},
      {"a decimal of three fraction digits where two are allowed",
       pfi,
       Edited(pfi, "<GrossPay>8825.03<", "<GrossPay>1.505<"),
       invalid,
       {}},
      {"a decimal's trailing zeros beyond two fraction digits",
       pfi,
       Edited(pfi, "<GrossPay>8825.03<", "<GrossPay>1.500<"),
       valid,
       {}},
      {"a letter of two UTF-8 bytes in a length of one",
       pfi,
       Edited(pfi, "<Gender>M<", "<Gender>\xC3\x89<"),
       valid,
       {}},
      {"a long beyond its range",
       pfi,
       Edited(pfi, "<NumberOfEmployees>1<", "<NumberOfEmployees>9223372036854775808<"),
       invalid,
       {}},
      {"an end tag missing", w2, Edited(w2, "</W3Form>", ""), unreadable, {}},
      {"an element prefix nobody declares",
       w2,
       Edited(w2, "<W3Form>", "<W3Form><p:x/>"),
       unreadable,
       {}},

      // Each known fault, shown.
      {"'.' for a decimal",
       pfi,
       Edited(pfi, "<GrossPay>8825.03<", "<GrossPay>.<"),
       invalid,
       {{Oracle::kXerces, "'.'"}}},
      {"xsi:type of a simple type of the schema on an element of complex type",
       w2,
       Edited(w2, "<W3Form>", std::string("<W3Form") + kXsi + " xsi:type='EINType'>"),
       invalid,
       {{Oracle::kXerces, "naming a simple type"}}},
      {"a root of no declaration, with an xsi:type it matches",
       w2,
       std::string("<Member xmlns='urn:other'") + kXsi +
           " xmlns:w2='http://www.wagemill.com/W2Batch' xsi:type='w2:W2MemberType'>"
           "<w2:SSN>123456789</w2:SSN><w2:RecNum>1</w2:RecNum></Member>",
       invalid,
       {{Oracle::kXerces, "no global declaration"}}},
      {"xsi:type of an undeclared prefix",
       w2,
       Edited(w2, "<RecNum>", std::string("<RecNum") + kXsi + " xsi:type='q:long'>"),
       invalid,
       {{Oracle::kXerces, "undeclared prefix"}}},
      {"an EIN of ten characters, eleven UTF-16 units",
       w2,
       Edited(w2, "<EIN>123456789<", "<EIN>123456789" + nonBmp + "<"),
       valid,
       {{Oracle::kXerces, "length within"}}},
      {"an EIN of eight characters, nine UTF-16 units",
       w2,
       Edited(w2, "<EIN>123456789<", "<EIN>1234567" + nonBmp + "<"),
       invalid,
       {{Oracle::kXerces, "length short"}}},
      {"a schema location hint of one URI",
       w2,
       Edited(w2, w2Root, w2Root + kXsi + " xsi:schemaLocation='http://www.wagemill.com/W2Batch'"),
       valid,
       {{Oracle::kXerces, "odd number"}}},
      {"an attribute of the xsi namespace beyond its four",
       w2,
       Edited(w2, "<RecNum>", std::string("<RecNum") + kXsi + " xsi:foo='1'>"),
       invalid,
       {{Oracle::kXerces, "beyond its four"}}},
      {"an empty CDATA section in element-only content",
       w2,
       Edited(w2, "<W3Form>", "<W3Form><![CDATA[]]>"),
       valid,
       {{Oracle::kXerces, "CDATA"}, {Oracle::kLibxml2, "CDATA"}}},
      {"an XML declaration of version 1.x",
       w2,
       "<?xml version='1.x'?>\n" + Sample(w2),
       unreadable,
       {{Oracle::kXerces, "version"}}},
      {"a namespace name that is no URI reference",
       w2,
       Edited(w2, "<W3Form>", "<W3Form xmlns:p='a b'>"),
       unreadable,
       {{Oracle::kXerces, "URI reference"}}},
      {"a byte that is no UTF-8 after the root",
       w2,
       Sample(w2) + "\xFF",
       unreadable,
       {{Oracle::kXerces, "no UTF-8"}}},
      {"white space around an unsigned integer",
       w2,
       Edited(w2, "<RecNum>1<", "<RecNum> 1\n<"),
       valid,
       {{Oracle::kLibxml2, "white space around"}}},
      {"a sign on an unsigned integer",
       w2,
       Edited(w2, "<RecNum>1<", "<RecNum>+1<"),
       valid,
       {{Oracle::kLibxml2, "sign on an unsigned"}}},
      {"a sign alone, then a space, for a decimal",
       pfi,
       Edited(pfi, "<GrossPay>8825.03<", "<GrossPay>+ <"),
       invalid,
       {{Oracle::kLibxml2, "sign alone"}}},
      {"a decimal of 30 digits",
       pfi,
       Edited(pfi, "<GrossPay>8825.03<", "<GrossPay>1234567890123456789012345678.25<"),
       valid,
       {{Oracle::kLibxml2, "24 digits"}}},
  };
}

// Reduces the matches to the table entries behind them, so a fault that matches at several places
// in a document counts once and the result can be compared with a row's list as a set.
std::set<const OracleFault*> Matched(const DocumentView& view) {
  std::set<const OracleFault*> out;
  for (const wagemill_testing::MatchedFault& m : wagemill_testing::MatchFaults(view))
    out.insert(m.fault);
  return out;
}

TEST(OracleFaults, EachDocumentGetsXmlSchemasVerdictAndTheOraclesAsKnown) {
  // The table is a temporary that lives until the loop ends, so the row references stay good
  // throughout. The checks inside are non-fatal, so one bad row does not hide the ones after it.
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    const Verdicts verdicts = wagemill_testing::JudgeAll(row.xml, row.v);
    // The view is built from the same text and vocabulary as the verdicts but takes no verdict as
    // input, so the faults are recognised from the document alone.
    const DocumentView view = wagemill_testing::ViewOf(row.xml, row.v);
    const std::string described =
        wagemill_testing::Describe(verdicts, wagemill_testing::MatchFaults(view));
    EXPECT_EQ(verdicts.ours.verdict, row.xmlSchema) << described;
    // An empty string means that each difference between the three verdicts is put down to a known
    // fault; otherwise the text says what is not.
    EXPECT_EQ(wagemill_testing::Unexplained(verdicts, view), "");
    // The document shows just the faults named, and each oracle is right but for them.
    std::set<const OracleFault*> expected;
    for (const auto& [oracle, what] : row.faults) {
      const OracleFault* fault = Fault(oracle, what);
      if (!fault) continue;
      // A fault records the verdict XML Schema gives to the documents that show it. Checking it
      // against the row keeps the two tables from contradicting each other.
      EXPECT_EQ(fault->xmlSchema, row.xmlSchema) << what;
      expected.insert(fault);
    }
    // Equality works both ways: a listed fault that is not recognised fails, and so does a
    // recognised fault that is not listed. The second catches a matching rule that has become too
    // broad.
    EXPECT_EQ(Matched(view), expected) << described;
    // Each oracle is held to its own faults only. For '.' as a decimal, Xerces must differ from
    // XML Schema while libxml2 must agree with it; for the empty CDATA section both must differ.
    for (const Oracle o : {Oracle::kLibxml2, Oracle::kXerces}) {
      bool faulty = false;
      for (const OracleFault* fault : expected) faulty = faulty || fault->oracle == o;
      // A faulty oracle need only give some other verdict here, not a particular one. If a library
      // upgrade cures a fault, this fails and shows that the entry no longer holds.
      if (faulty)
        EXPECT_NE(verdicts.Of(o).verdict, row.xmlSchema) << OracleName(o) << "\n" << described;
      else
        EXPECT_EQ(verdicts.Of(o).verdict, row.xmlSchema) << OracleName(o) << "\n" << described;
    }
  }
}

// Every row of the table is shown by a document of the table above.
TEST(OracleFaults, EveryKnownFaultIsShown) {
  std::set<const OracleFault*> shown;
  for (const Row& row : Rows())
    for (const auto& [oracle, what] : row.faults) shown.insert(Fault(oracle, what));
  // A set counts 0 or 1, so this asks for at least one row per fault, not exactly one. A fault
  // added to kOracleFaults fails here until Rows() has a document for it.
  for (const OracleFault& f : kOracleFaults)
    EXPECT_EQ(shown.count(&f), 1u) << OracleName(f.oracle) << ": " << f.what;
}

// The judge itself, on verdicts made up for one document.
TEST(OracleFaults, UnexplainedTellsAKnownFaultFromADisagreement) {
  // Pairs invented verdicts with the view of a real document, so no validator runs and
  // combinations can be tried that the validators would not produce. The view is taken with the
  // W-2 vocabulary, so payroll documents cannot go through it.
  const auto judge = [](Verdict ours, Verdict libxml2, Verdict xerces, const std::string& xml) {
    Verdicts v;
    v.ours.verdict = ours;
    v.libxml2.verdict = libxml2;
    v.xerces.verdict = xerces;
    return wagemill_testing::Unexplained(v, wagemill_testing::ViewOf(xml, Vocabulary::kW2Batch));
  };
  const std::string plain = Sample(Vocabulary::kW2Batch);
  // Shows a fault of libxml2 and none of Xerces, which is what lets the last two cases tell the
  // oracles apart.
  const std::string signed1 = Edited(Vocabulary::kW2Batch, "<RecNum>1<", "<RecNum>+1<");
  const std::string point =
      Edited(Vocabulary::kPayrollFormInfo, "<GrossPay>8825.03<", "<GrossPay>.<");
  const Verdict valid = Verdict::kValid, invalid = Verdict::kInvalid,
                unreadable = Verdict::kUnreadable;
  struct Case {
    const char* name;
    Verdict ours, libxml2, xerces;
    // A reference, not a copy: the cases share the strings named above, which must be declared
    // before the array and outlive it.
    const std::string& xml;
    bool explained;
  } const kCases[] = {
      {"all agree", valid, valid, valid, plain, true},
      {"all unreadable", unreadable, unreadable, unreadable, plain, true},
      {"ours alone", invalid, valid, valid, plain, false},
      {"ours with one oracle, no fault", valid, valid, invalid, plain, false},
      {"ours unreadable alone", unreadable, valid, valid, plain, false},
      {"an oracle unreadable alone", valid, valid, unreadable, plain, false},
      {"the faulty oracle differs", valid, invalid, valid, signed1, true},
      {"the other oracle differs", valid, valid, invalid, signed1, false},
  };
  // An empty answer means explained. On the signed document, libxml2 alone saying invalid is its
  // known fault and passes; Xerces alone saying invalid on that same document is not excused,
  // since a fault covers only its own oracle.
  for (const Case& c : kCases)
    EXPECT_EQ(judge(c.ours, c.libxml2, c.xerces, c.xml).empty(), c.explained) << c.name;
  // A case XML Schema refuses decides the document, whatever the oracles say. The '.' is
  // judged against the payroll schema's types.
  Verdicts v;
  v.ours.verdict = valid;
  v.libxml2.verdict = valid;
  v.xerces.verdict = valid;
  // The same three verdicts on the plain sample count as explained in the first case, so the
  // document alone makes the difference: agreement among all three is not enough where a known
  // fault says the right verdict is invalid.
  EXPECT_NE(wagemill_testing::Unexplained(
                v, wagemill_testing::ViewOf(point, Vocabulary::kPayrollFormInfo)),
            "");
}

// What the table reads of the schema files, which its cases are recognised by.
TEST(OracleFaults, SchemaTypesReadTheSchemaFiles) {
  const wagemill_testing::SchemaTypes& w2 = wagemill_testing::TypesOf(Vocabulary::kW2Batch);
  const wagemill_testing::SchemaTypes& pfi =
      wagemill_testing::TypesOf(Vocabulary::kPayrollFormInfo);
  EXPECT_EQ(w2.Namespace(), "http://www.wagemill.com/W2Batch");
  // The lookups return pointers that may be null, so this assertion is fatal and has to come
  // before the lines that dereference them.
  ASSERT_TRUE(w2.Element("EIN") && w2.Element("RecNum") && w2.Element("W3Form") &&
              w2.Attribute("Version") && pfi.Element("GrossPay") && pfi.Element("Gender"));
  EXPECT_EQ(w2.Element("EIN")->builtin, "string");
  // This limit and the next are what the two EIN rows with a four-byte character rest on. If the
  // schema changes them, those documents no longer sit on the boundary.
  EXPECT_EQ(w2.Element("EIN")->minLength, 9);
  EXPECT_EQ(w2.Element("EIN")->maxLength, 10);
  // xs:unsignedShort derives from this type and xs:string does not, which is why the first is
  // accepted as an xsi:type on RecNum and the second refused.
  EXPECT_EQ(w2.Element("RecNum")->builtin, "unsignedInt");
  EXPECT_TRUE(w2.Element("W3Form")->complex);
  EXPECT_EQ(w2.Attribute("Version")->maxLength, 20);
  EXPECT_EQ(pfi.Element("GrossPay")->builtin, "decimal");
  // Counted in characters, not bytes, which is why a two-byte letter is a valid Gender.
  EXPECT_EQ(pfi.Element("Gender")->length, 1);
  // Lookups are kept apart by vocabulary: EIN has just been found among the W-2 types, yet gives
  // null here.
  EXPECT_EQ(pfi.Element("EIN"), nullptr);
  EXPECT_EQ(w2.Type("http://www.wagemill.com/W2Batch", "NoSuchType"), nullptr);
  // Types of the XML Schema namespace itself can be looked up too, beside those the schema file
  // defines.
  EXPECT_TRUE(w2.Type("http://www.w3.org/2001/XMLSchema", "anyType")->complex);
}

// Where the checker's verdict was wrong while it used libxml2's validator, each document with
// XML Schema's verdict. White space in element-only content is white space however it is
// written, a CDATA section too (both oracles refuse one, so the fuzz target cannot see it);
// an xsi:type narrowing a decimal to an integer type judges the text as written, and a built-in
// type derived from the declared one is one the element may take.
TEST(OracleFaults, CheckerGivesXmlSchemasVerdictWhereItsOldValidatorErred) {
  // Stops after the equals sign, so each case adds its type name with its own quotes. TaxRate is a
  // plain xs:decimal, from which the integer types derive, so they may replace it; xs:string does
  // not and may not.
  const std::string xsType = std::string(kXsi) + kXs + " xsi:type=";
  struct Case {
    const char* name;
    Vocabulary v;
    std::string xml;
    Verdict xmlSchema;
  } const kCases[] = {
      {"a CDATA section of a space in element-only content", Vocabulary::kW2Batch,
       Edited(Vocabulary::kW2Batch, "<W3Form>", "<W3Form><![CDATA[ ]]>"), Verdict::kValid},
      {"1.0 as xs:integer", Vocabulary::kPayrollFormInfo,
       WithTaxRate(xsType + "'xs:integer'", "1.0"), Verdict::kInvalid},
      {"5. as xs:long", Vocabulary::kPayrollFormInfo, WithTaxRate(xsType + "'xs:long'", "5."),
       Verdict::kInvalid},
      {"-0.0 as xs:unsignedInt", Vocabulary::kPayrollFormInfo,
       WithTaxRate(xsType + "'xs:unsignedInt'", "-0.0"), Verdict::kInvalid},
      {"30 digits as xs:long", Vocabulary::kPayrollFormInfo,
       WithTaxRate(xsType + "'xs:long'", "123456789012345678901234567890"), Verdict::kInvalid},
      {"a fraction of 26 digits as xs:integer", Vocabulary::kPayrollFormInfo,
       WithTaxRate(xsType + "'xs:integer'", "1234567890123456789012345.5"), Verdict::kInvalid},
      {"5 as xs:long", Vocabulary::kPayrollFormInfo, WithTaxRate(xsType + "'xs:long'", "5"),
       Verdict::kValid},
      {"-1 as xs:unsignedShort", Vocabulary::kPayrollFormInfo,
       WithTaxRate(xsType + "'xs:unsignedShort'", "-1"), Verdict::kInvalid},
      {"xs:string on a decimal", Vocabulary::kPayrollFormInfo,
       WithTaxRate(xsType + "'xs:string'", "5"), Verdict::kInvalid},
  };
  for (const Case& c : kCases) {
    const Verdicts verdicts = wagemill_testing::JudgeAll(c.xml, c.v);
    EXPECT_EQ(verdicts.ours.verdict, c.xmlSchema) << c.name;
    // The expected verdict above binds the checker alone. The oracles may still differ, but only
    // by a known fault, as both do on the CDATA section.
    EXPECT_EQ(wagemill_testing::Unexplained(verdicts, wagemill_testing::ViewOf(c.xml, c.v)), "")
        << c.name;
  }
}

}  // namespace
