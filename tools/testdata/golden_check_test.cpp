// The checker built for the library's vocabularies and the generator's golden one after them,
// from the golden schema's committed output alone: its descriptor and schema table, its classes
// and its schema, embedded as the library's are. What holds here for a vocabulary no source of
// the library names holds for the next one added to schemas/vocabularies.cmake.
//
// Loading and saving documents strictly (checked in the same pass) come through the same
// tables, through GOLDEN::CShelfDoc.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "wagemill/check/check.h"
#include "wagemill/check/internal/descriptors.h"
#include "wagemill/check/rewrite.h"
#include "wagemill/golden/golden.h"
#include "wagemill/runtime/dom.h"

namespace {

using nexloS::check::CheckXML;
using nexloS::check::Problem;
using nexloS::check::Vocabulary;
namespace internal = nexloS::check::internal;

// The golden vocabulary: the list's last, after the library's two.
const Vocabulary kGolden = static_cast<Vocabulary>(3);

std::string Shown(const std::vector<Problem>& problems) {
  std::string out;
  for (const Problem& p : problems)
    out += std::to_string(p.eKind) + " " + std::to_string(p.nLine) + " " + p.sPath + ": " +
           p.sMessage + "\n";
  return out;
}

const char kBook[] =
    "<Book Id='7'><Title>Dune</Title><Price>9.99</Price><Colour>Sand</Colour>"
    "<OnLoanIndicator>false</OnLoanIndicator></Book>";

// A shelf in the golden namespace around sBody.
std::string Shelf(const std::string& sBody) {
  return "<Shelf xmlns='urn:wagemill:golden' Revision='AB12'>\n" + sBody + "\n</Shelf>";
}

const std::string kValid =
    Shelf("<Label>AB12</Label><Note>first</Note>\n" + std::string(kBook) +
          "<Tag>sf</Tag>\n<SupplementaryInformationSection><SupplementaryInformationLine>signed"
          "</SupplementaryInformationLine></SupplementaryInformationSection>");

const char kW2Batch[] =
    "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'><W3Form><EIN>123456789</EIN>"
    "<OtherEIN>987654321</OtherEIN><TaxPeriodEnd>2026-12-31</TaxPeriodEnd>"
    "<KindOfPayer>R</KindOfPayer></W3Form><W2Member><SSN>123456789</SSN><RecNum>1</RecNum>"
    "</W2Member></W2Batch>";
const std::string kPayrollFile = WAGEMILL_TESTDATA_DIR "/check/payroll_good.xml";

TEST(GoldenCheck, TheListNamesItAfterTheLibrarysVocabularies) {
  ASSERT_EQ(internal::kVocabularies, 3u);
  EXPECT_EQ(internal::ByNamespace("urn:wagemill:golden"), kGolden);
  EXPECT_EQ(internal::ByNamespace("http://www.wagemill.com/W2Batch"), Vocabulary::kW2Batch);
  EXPECT_EQ(internal::ByNamespace("http://www.wagemill.com/PayrollFormInfo/2004"),
            Vocabulary::kPayrollFormInfo);
  EXPECT_STREQ(nexloS::check::VocabularyName(kGolden), "Golden");
  EXPECT_STREQ(nexloS::check::VocabularyName(static_cast<Vocabulary>(4)), "");
  const internal::Descriptor* pGolden = internal::DescriptorOf(kGolden);
  ASSERT_NE(pGolden, nullptr);
  EXPECT_EQ(pGolden->sRoot, GOLDEN::kRootElementName);
  EXPECT_EQ(pGolden->sSchema, "tools/testdata/golden.xsd");
  EXPECT_EQ(pGolden->sCommand, "golden");
  // The schema embedded is the golden one.
  EXPECT_NE(pGolden->pSchemaText().find("targetNamespace=\"urn:wagemill:golden\""),
            std::string::npos);
}

TEST(GoldenCheck, AValidShelfIsClean) {
  for (const Vocabulary eAs : {Vocabulary::kAuto, kGolden}) {
    const nexloS::check::CheckResult result = CheckXML(kValid, eAs);
    EXPECT_EQ(result.eVocabulary, kGolden);
    EXPECT_EQ(Shown(result.problems), "");
  }
}

// Each fault of a shelf, with what the schema says of it (0) and what the typed classes would
// read differently (1), by the golden schema and its tables alone.
TEST(GoldenCheck, FaultsOfAShelfAreFoundByItsSchemaAndItsTables) {
  struct Case {
    const char* szWhat;
    std::string sBody;  // the shelf's content
    const char* szExpected;
  };
  const auto book = [](const std::string& sTitle, const std::string& sPrice,
                       const std::string& sOnLoan) {
    return "<Book Id='7'><Title>" + sTitle + "</Title><Price>" + sPrice +
           "</Price><OnLoanIndicator>" + sOnLoan + "</OnLoanIndicator></Book>";
  };
  const Case kCases[] = {
      {"a label off its pattern", "<Label>ab12</Label>\n" + book("Dune", "9.99", "false"),
       "0 2 /Shelf/Label: Label 'ab12' does not match the pattern [A-Z]{2}\\d{2}\n"},
      {"two notes where one may stand",
       "<Label>AB12</Label><Note>a</Note>\n<Note>b</Note>" + book("Dune", "9.99", "false"),
       "0 3 /Shelf/Note[2]: Note appears again where Shelf holds one; the typed classes read the "
       "first\n"},
      {"no book", "<Label>AB12</Label>",
       "0 1 /Shelf: Book is missing; reading it through the typed classes fails\n"},
      {"an empty title", "<Label>AB12</Label>\n" + book("", "9.99", "false"),
       "0 3 /Shelf/Book[1]/Title: Title '' must be 1 to 40 characters (it has 0)\n"},
      {"a price of three fraction digits", "<Label>AB12</Label>\n" + book("Dune", "9.999", "false"),
       "0 3 /Shelf/Book[1]/Price: Price '9.999' has 3 decimals where 2 at most are allowed\n"},
      {"a boolean in white space", "<Label>AB12</Label>\n" + book("Dune", "9.99", " true "),
       "1 3 /Shelf/Book[1]/OnLoanIndicator: OnLoanIndicator ' true ' means true, but the typed "
       "classes read false (they do not trim white space)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szWhat);
    const nexloS::check::CheckResult result = CheckXML(Shelf(c.sBody));
    EXPECT_EQ(result.eVocabulary, kGolden);
    EXPECT_EQ(Shown(result.problems), c.szExpected);
  }
}

TEST(GoldenCheck, RootsOfOtherVocabularies) {
  struct Case {
    const char* szWhat;
    std::string sXML;
    Vocabulary eAs;
    const char* szMessage;
  };
  const Case kCases[] = {
      {"a root of none names all three", "<r xmlns='urn:r'/>", Vocabulary::kAuto,
       "The root element {urn:r}r belongs to none of W2Batch (http://www.wagemill.com/W2Batch), "
       "PayrollFormInfo (http://www.wagemill.com/PayrollFormInfo/2004) or Golden "
       "(urn:wagemill:golden)"},
      {"a batch checked as golden", kW2Batch, kGolden,
       "The root element belongs to the W2Batch vocabulary, not to Golden"},
      {"a shelf checked as a batch", kValid, Vocabulary::kW2Batch,
       "The root element belongs to the Golden vocabulary, not to W2Batch"},
      {"a foreign root checked as golden", "<r xmlns='urn:r'/>", kGolden,
       "The root element {urn:r}r is not Golden's root {urn:wagemill:golden}Shelf"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szWhat);
    const std::vector<Problem> problems = CheckXML(c.sXML, c.eAs).problems;
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const Problem& p) {
      return p.sMessage == c.szMessage;
    })) << Shown(problems);
  }
}

// Each vocabulary's compiled schema is kept per thread in a slot of its own: checking one must
// not hand its schema to the next.
TEST(GoldenCheck, EachVocabularyKeepsItsOwnSchema) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Shown(CheckXML(kValid).problems), "");
    EXPECT_EQ(Shown(nexloS::check::CheckFile(kPayrollFile).problems), "");
    EXPECT_EQ(Shown(CheckXML(kW2Batch).problems), "");
  }
}

// A root the typed classes built, not yet saved: checked as the golden root it will be saved as.
TEST(GoldenCheck, AFreeStandingShelfIsCheckedAsTheRootItWillBe) {
  GOLDEN::CShelfType shelf(GOLDEN::CCodeType("AB12"));
  GOLDEN::CBookType book(7, GOLDEN::CTitleType("Dune"), GOLDEN::CPriceType(9.99), false);
  shelf.AddBook(book);
  const nexloS::check::CheckResult clean = nexloS::check::CheckNode(shelf);
  EXPECT_EQ(clean.eVocabulary, kGolden);
  EXPECT_EQ(Shown(clean.problems), "");
  shelf.AddLabel(GOLDEN::CCodeType("CD34"));
  EXPECT_NE(Shown(nexloS::check::CheckNode(shelf).problems), "");
}

// A strict golden document: its loads are checked in the same pass, its saves before they
// write, by the golden tables alone.
TEST(GoldenCheck, AStrictShelfIsCheckedWhenLoadedAndSaved) {
  GOLDEN::CShelfDoc doc;
  doc.SetStrict(true);
  EXPECT_EQ(doc.LoadRootXML(kValid).GetBookCount(), 1);
  try {
    doc.LoadRootXML(Shelf("<Label>ab12</Label>" + std::string(kBook)));
    ADD_FAILURE() << "a strict load took a label off its pattern";
  } catch (const nexloS::check::CCheckException& e) {
    EXPECT_STREQ(e.what(),
                 "2:1: /Shelf/Label: Label 'ab12' does not match the pattern "
                 "[A-Z]{2}\\d{2}");
  }
  const wagemill_testing::TempDir dir;
  const std::string path = dir / "shelf.xml";
  doc.SetRootElementName(GOLDEN::kNamespaceURI, GOLDEN::kRootElementName);
  GOLDEN::CShelfType shelf(GOLDEN::CCodeType("AB12"));
  EXPECT_THROW(doc.Save(path, shelf), nexloS::check::CCheckException);  // no book
  EXPECT_FALSE(std::filesystem::exists(path));
  shelf.AddBook(GOLDEN::CBookType(7, GOLDEN::CTitleType("Dune"), GOLDEN::CPriceType(9.99), false));
  doc.Save(path, shelf);
  EXPECT_EQ(doc.LoadRoot(path).GetBookCount(), 1);
}

// The golden vocabulary's elements written with a prefix are renamed as the library's are, by
// the tree's rewriting and the file's.
TEST(GoldenCheck, PrefixesOfItsElementsAreDropped) {
  const std::string prefixed =
      "<g:Shelf xmlns:g='urn:wagemill:golden'><g:Label>AB12</g:Label><x:Other "
      "xmlns:x='urn:x'/></g:Shelf>";
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  ASSERT_TRUE(doc->loadXML(prefixed));
  EXPECT_EQ(nexloS::check::RemoveVocabularyPrefixes(doc), 2);
  EXPECT_EQ(doc->documentElement()->xml(),
            "<Shelf xmlns=\"urn:wagemill:golden\" xmlns:g=\"urn:wagemill:golden\"><Label>AB12"
            "</Label><x:Other xmlns:x=\"urn:x\"/></Shelf>");
  struct Collect : nexloS::check::TextSink {
    std::string sText;
    void Write(std::string_view s) override { sText.append(s); }
  } collected;
  wagemill_testing::TempFile file(prefixed);
  ASSERT_TRUE(nexloS::check::WriteIndentedFile(file.Path(), collected));
  EXPECT_EQ(collected.sText, nexloS::check::IndentedXML(doc));
}

}  // namespace
