// The check's schema verdict against Xerces-C's, a validator of its own: a document XML Schema
// accepts must check clean of schema findings, and one it refuses must draw one. The table goes
// over the lexical edges of every value class of both vocabularies.
#include <gtest/gtest.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"
#include "wagemill/check/check.h"

namespace {

using nexloS::check::Problem;

// Gathers what Xerces-C reports during a parse into one string. Errors and fatal errors both go
// through Take, so an empty Text() after the parse means the document was accepted.
class Errors : public xercesc::ErrorHandler {
 public:
  // Warnings are dropped because a non-empty Text() counts as a refusal, and a warning does not
  // make a document invalid.
  void warning(const xercesc::SAXParseException&) override {}
  void error(const xercesc::SAXParseException& e) override { Take(e); }
  void fatalError(const xercesc::SAXParseException& e) override { Take(e); }
  void resetErrors() override { m_text.clear(); }
  const std::string& Text() const { return m_text; }

 private:
  // The transcoded message is a buffer the caller owns, so it is copied and then given back
  // through XMLString::release. The newline separates messages and keeps Text() non-empty even if
  // a message is empty.
  void Take(const xercesc::SAXParseException& e) {
    char* message = xercesc::XMLString::transcode(e.getMessage());
    m_text += std::string(message) + "\n";
    xercesc::XMLString::release(&message);
  }
  std::string m_text;
};

// Xerces-C's findings on the document against the schema of the namespace, "" when it is valid.
class Xerces : public ::testing::Environment {
 public:
  // Xerces-C must be initialized before its first object is made and terminated after the last is
  // gone. As a global environment this runs once around all the tests, and Findings keeps its
  // parser local so that none outlives TearDown.
  void SetUp() override { xercesc::XMLPlatformUtils::Initialize(); }
  void TearDown() override { xercesc::XMLPlatformUtils::Terminate(); }

  static std::string Findings(const std::string& xml, const std::string& sNamespace,
                              const std::string& sSchema) {
    // A new parser for each call, so no grammar or error state carries over from one value to the
    // next.
    xercesc::XercesDOMParser parser;
    parser.setDoNamespaces(true);
    parser.setDoSchema(true);
    // Validation is forced on rather than left to depend on whether the document names a grammar,
    // which these documents do not.
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Always);
    parser.setValidationSchemaFullChecking(true);
    // The parser reads this as whitespace-separated pairs of namespace and schema location, so
    // neither part may contain a space.
    const std::string location = sNamespace + " " + sSchema;
    parser.setExternalSchemaLocation(location.c_str());
    Errors errors;
    // The parser keeps a pointer and does not own the handler, so the handler has to live until
    // parse() is done.
    parser.setErrorHandler(&errors);
    // The source reads the bytes of xml in place, and "oracle.xml" is only the name the document
    // goes by, not a file that is opened.
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(),
                                      "oracle.xml");
    parser.parse(source);
    return errors.Text();
  }
};
// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of it and deletes it.
const ::testing::Environment* const kXerces = ::testing::AddGlobalTestEnvironment(new Xerces);

// Must equal the xmlns that W2Batch writes, or the schema would not be matched to the document.
const char kW2Namespace[] = "http://www.wagemill.com/W2Batch";
const char kPfiNamespace[] = "http://www.wagemill.com/PayrollFormInfo/2004";

// Builds a small batch in which the slot named sElement holds sValue and the others keep valid
// defaults. The value goes in unescaped, so CDATA sections and character references reach both
// validators as markup: ("RecNum", "&#x37;") yields <RecNum>&#x37;</RecNum>. A name that matches
// no slot, such as "", leaves every default in place.
std::string W2Batch(const std::string& sElement, const std::string& sValue) {
  const auto v = [&](const char* szName, const char* szDefault) {
    return sElement == szName ? sValue : std::string(szDefault);
  };
  // The attributes are in single quotes, so a value for "@Version" must not contain one.
  return "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='" + v("@Version", "1.0") +
         "'>\n<W3Form><EIN>" + v("EIN", "123456789") + "</EIN><OtherEIN>987654321</OtherEIN>" +
         "<TaxPeriodEnd>" + v("TaxPeriodEnd", "2026-12-31") + "</TaxPeriodEnd>" +
         "<KindOfPayer>R</KindOfPayer><FinalReturnInd>" + v("FinalReturnInd", "true") +
         "</FinalReturnInd></W3Form>\n<W2Member><SSN>" + v("SSN", "123456789") + "</SSN><RecNum>" +
         v("RecNum", "1") + "</RecNum></W2Member>\n</W2Batch>";
}

// The sample of the command's tests, with a TaxItemTotals for the one plain xs:decimal, and the
// first element of the name given the value.
std::string PayrollFormInfo(const std::string& sElement, const std::string& sValue) {
  std::string xml = wagemill_testing::ReadFile(WAGEMILL_TESTDATA_DIR "/check/payroll_good.xml");
  // Xerces would follow the schema location of the sample; the oracle names the schema itself.
  const std::size_t xsi = xml.find(" xmlns:xsi=");
  // Erases from the xsi declaration up to, but not including, the next '>', which still has to
  // close the start tag. Anything after the declaration in that tag goes too.
  xml.erase(xsi, xml.find('>', xsi) - xsi);
  const std::string sTotals = "</FederalTotals>\n </CompanyInfo>";
  // The match includes the line break and the single space of the sample. If its layout changes,
  // find returns npos and replace throws std::out_of_range.
  xml.replace(xml.find(sTotals), sTotals.size(),
              "</FederalTotals><TaxItemTotals><TotalWagesAndTips>0</TotalWagesAndTips>"
              "<TaxableWagesAndTips>0</TaxableWagesAndTips><TaxAmount>0</TaxAmount>"
              "<TaxRate>0.5</TaxRate><PeriodBeginDate>a</PeriodBeginDate>"
              "<PeriodEndDate>b</PeriodEndDate><TaxTableID>1</TaxTableID></TaxItemTotals>\n"
              " </CompanyInfo>");
  // Returns only after the totals are inserted, so the test of the unmodified documents covers
  // them as well.
  if (sElement.empty()) return xml;
  const std::string open = "<" + sElement + ">", close = "</" + sElement + ">";
  // Moves past the start tag to where the content begins. The element must be in the sample,
  // written without attributes, since the search is for the bare tag.
  const std::size_t at = xml.find(open) + open.size();
  xml.replace(at, xml.find(close, at) - at, sValue);
  return xml;
}

// One element or attribute and the raw XML texts to try in it. bW2 selects the builder, the
// namespace and the schema file together.
struct Slot {
  bool bW2;
  const char* szElement;  // "@Version" for the attribute
  std::vector<std::string> values;
};

// Makes runs of a chosen length: Digits(30) is beyond any 64-bit integer, and Digits(21, 'x') is
// one character over the limit of 20.
std::string Digits(std::size_t n, char c = '1') { return std::string(n, c); }

// Puts each value into an otherwise valid document and compares the two verdicts, so the table
// holds no expected results. Values sit on both sides of a limit: 4294967295 is the largest
// xs:unsignedInt and 4294967296 the first too large. Lengths count characters, not bytes:
// "\xC3\xA9" is one character in two bytes, so with seven digits after it the EIN has 8 characters
// in 9 bytes. Those literals are split because a hex escape would otherwise swallow the digits
// that follow.
TEST(SchemaOracle, CheckJudgesValuesAsXercesDoes) {
  // Xerces-C 3.2 errs on two forms, which the table leaves out: it takes "." and "+." for
  // decimals, and counts a character beyond the Basic Multilingual Plane as two in a length.
  const Slot kSlots[] = {
      {true,
       "RecNum",  // xs:unsignedInt
       {"1",
        " 7 ",
        "+0008",
        "-0",
        "+0",
        "0",
        "007",
        "4294967295",
        "+4294967295",
        "4294967296",
        "00004294967295",
        "-1",
        "1.0",
        "1e2",
        "",
        " ",
        "\n12\t",
        "+",
        "1 2",
        "0x10",
        Digits(30),
        "<![CDATA[ 7 ]]>",
        "&#x37;",
        "&#32;7&#9;",
        " <![CDATA[+8]]> "}},
      {true,
       "TaxPeriodEnd",  // xs:date
       {"2026-12-31",
        " 2026-12-31 ",
        "\n2026-12-31\n",
        "2026-12-31Z",
        "2026-12-31+14:00",
        "2026-12-31+14:01",
        "2026-12-31-14:00",
        "2026-12-31+05:30",
        "2026-12-31+15:00",
        "2026-12-31+00:60",
        "2026-12-31-00:00",
        "0000-01-01",
        "0001-01-01",
        "-0001-01-01",
        "12026-01-01",
        "02026-01-01",
        "2024-02-29",
        "2023-02-29",
        "1900-02-29",
        "2000-02-29",
        "2026-1-31",
        "2026-13-01",
        "2026-12-32",
        "2026-04-31",
        "26-12-31",
        "2026-12-31T00:00:00",
        "2026-12-31z",
        "-2026-12-31",
        "2026-12-31 Z",
        "2026-12-31+1400",
        ""}},
      {true,
       "FinalReturnInd",  // xs:boolean
       {"true", " true ", "false", "1", "0", "\ttrue\n", "TRUE", "True", "yes", "", "+1", "01",
        "t rue"}},
      {true,
       "EIN",  // string, lengths 9 to 10
       {"12345678", "123456789", "1234567890", "12345678901", " 12345678", "12345678 ",
        "\xC3\xA9"
        "2345678",
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
        "1234567890\xC3\xA9", "&#233;23456789", ""}},
      {true,
       "SSN",  // string, pattern [0-9]{9}
       {"123456789", "12345678", " 123456789", "123456789 ", "1234567890", "12345678a",
        "\xEF\xBC\x91"
        "23456789"}},
      {true,
       "@Version",  // string, at most 20
       {"1.0", Digits(20, 'x'), Digits(21, 'x'), "", Digits(21, ' '), "a&#10;b"}},
      {false,
       "NumberOfEmployees",  // xs:long
       {"1", " 7 ", "+0008", "-0", "+0", "-9223372036854775808", "9223372036854775807",
        "+9223372036854775807", "0009223372036854775807", "9223372036854775808",
        "-9223372036854775809", Digits(30), "1.0", "1e2", "", "-", "\n-12\t", "- 1"}},
      {false,
       "GrossPay",  // xs:decimal, two fraction digits
       {"1.50",
        "1.500",
        "1.505",
        "1.5000000",
        " 1.50 ",
        "+1.5",
        "-1.5",
        "-0",
        "+.5",
        ".5",
        "5.",
        "0001.00",
        "-000.000",
        "100",
        "\n1.23\n",
        "12345678901234567890.12",
        Digits(30) + ".25",
        "1.5" + Digits(30, '0'),
        "0." + Digits(30),
        "1e2",
        "1E2",
        "INF",
        "NaN",
        "1,5",
        "+",
        "1.2.3",
        "",
        "- 1"}},
      {false,
       "TaxRate",  // xs:decimal
       {"0.5", " 1.5 ", "+1.505", ".5", "5.", "-0.0", "1.5000", Digits(29) + "." + Digits(9),
        Digits(30), "0." + Digits(30), "-" + Digits(30, '0'), "1e2", "INF", "", "1 .5"}},
      {false,
       "EFYes",  // xs:boolean
       {"true", " true ", "1", "\n0\n", "True", "2"}},
      {false,
       "Gender",  // string, length 1
       {"M", "", "MF", " ", "\xC3\xA9", " M", "&#77;"}},
  };
  int nValid = 0, nInvalid = 0;
  for (const Slot& slot : kSlots) {
    for (const std::string& value : slot.values) {
      // Names the slot and the value in any failure below, which the shared assertion lines alone
      // would not tell apart.
      SCOPED_TRACE(std::string(slot.szElement) + " '" + value + "'");
      const std::string xml =
          slot.bW2 ? W2Batch(slot.szElement, value) : PayrollFormInfo(slot.szElement, value);
      const std::string sXerces =
          Xerces::Findings(xml, slot.bW2 ? kW2Namespace : kPfiNamespace,
                           std::string(WAGEMILL_SOURCE_DIR "/schemas/") +
                               (slot.bW2 ? "W2Batch.xsd" : "PayrollFormInfo.xsd"));
      const nexloS::check::CheckResult result = nexloS::check::CheckXML(xml);
      // A document that cannot be read has no schema verdict to compare, so this ends the test.
      // Table values must therefore leave the XML well-formed.
      ASSERT_TRUE(result.Readable());
      std::string sCheck;
      // Problems of other kinds are left out, since Xerces-C judges against the schema alone.
      for (const Problem& p : result.problems)
        if (p.eKind == Problem::kSchema) sCheck += p.sMessage + "\n";
      // Only whether each side found something is compared, as the wording differs. For a RecNum
      // of 4294967296 both texts should be non-empty, and false equals false.
      EXPECT_EQ(sCheck.empty(), sXerces.empty()) << "check:\n"
                                                 << sCheck << "Xerces-C:\n"
                                                 << sXerces;
      // The conditional picks which counter to increment, going by the verdict of Xerces-C.
      ++(sXerces.empty() ? nValid : nInvalid);
    }
  }
  // Both verdicts are asked of the table.
  EXPECT_GT(nValid, 0);
  EXPECT_GT(nInvalid, 0);
}

// The documents the values go into are valid, so that a value's verdict is its own.
TEST(SchemaOracle, TheDocumentsAreValid) {
  for (const bool bW2 : {true, false}) {
    const std::string xml = bW2 ? W2Batch("", "") : PayrollFormInfo("", "");
    EXPECT_EQ(Xerces::Findings(xml, bW2 ? kW2Namespace : kPfiNamespace,
                               std::string(WAGEMILL_SOURCE_DIR "/schemas/") +
                                   (bW2 ? "W2Batch.xsd" : "PayrollFormInfo.xsd")),
              "");
    // Stricter than the table test: here a problem of any kind fails, not just a schema one.
    EXPECT_TRUE(nexloS::check::CheckXML(xml).problems.empty());
  }
}

}  // namespace
