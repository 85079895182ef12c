// The in-memory checks against the check of the file that saving writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "wagemill/check/check.h"
#include "wagemill/payroll_form_info/payroll_form_info.h"
#include "wagemill/w2_batch/w2_batch.h"

namespace {

using nexloS::CString;
using nexloS::check::CheckResult;
using nexloS::check::Problem;

// Each problem as "kind path: message", and whether every line and column is 0.
std::vector<std::string> Shown(const CheckResult& result, bool* pAtZero = nullptr) {
  std::vector<std::string> out;
  for (const Problem& p : result.problems) {
    out.push_back(std::to_string(p.eKind) + " " + p.sPath + ": " + p.sMessage);
    // Only ever cleared here, so the caller has to set the flag to true first; one problem with a
    // line or column is enough to turn it false.
    if (pAtZero && (p.nLine || p.nColumn)) *pAtZero = false;
  }
  return out;
}

// A batch with a misplaced W3Form and a member without its RecNum.
W2BATCH::CW2BatchType FaultyBatch() {
  W2BATCH::CW2BatchType batch;
  batch.AddVersion("1.0");
  W2BATCH::CW2MemberType member;
  member.AddSSN("123456789");
  // The member goes in before the form, which is what puts W3Form out of place. The two faults
  // give three problems, since the misplaced form is reported both as missing before W2Member and
  // as out of place where it stands.
  batch.AddW2Member(member);
  W2BATCH::CW3FormType form;
  form.AddEIN("123456789");
  form.AddOtherEIN("987654321");
  form.AddTaxPeriodEnd(nexloS::COleDateTime(2004, 12, 31, 0, 0, 0));
  form.AddKindOfPayer("941");
  batch.AddW3Form(form);
  return batch;
}

TEST(CheckTree, FindsWhatTheCheckOfTheSavedFileFindsAndChangesNothing) {
  const wagemill_testing::TempDir dir;
  const std::string path = dir / "batch.xml";
  W2BATCH::CW2BatchDoc doc;
  doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
  W2BATCH::CW2BatchType batch = FaultyBatch();
  const CString before = batch.ToXMLString();

  bool bAtZero = true;
  // The batch belongs to no document yet, so CheckNode takes the vocabulary from the namespace of
  // its first element child and checks the root under the name W2Batch.
  const CheckResult free_standing = nexloS::check::CheckNode(batch);
  const std::vector<std::string> shown = Shown(free_standing, &bAtZero);
  EXPECT_TRUE(bAtZero);
  EXPECT_EQ(free_standing.eVocabulary, nexloS::check::Vocabulary::kW2Batch);
  EXPECT_EQ(shown,
            (std::vector<std::string>{
                "0 /W2Batch: W3Form is missing before W2Member; reading it through the typed "
                "classes fails",
                "0 /W2Batch/W2Member[1]: RecNum is missing; reading it through the typed classes "
                "fails",
                "0 /W2Batch/W3Form: W3Form is out of place: in W2Batch it comes before W2Member"}));
  // Nothing moved: the root is still free-standing, its content where it was.
  EXPECT_EQ(batch.ToXMLString(), before);
  // A match of rfind at position 0 can only be a prefix, so this says that the temporary name is
  // still there and the check has not renamed the root.
  EXPECT_EQ(batch.GetNodeName().rfind("tmp", 0), 0u);
  EXPECT_EQ(batch.GetW2MemberCount(), 1);

  // Saving has to follow the checks above: it puts the root into a document, and from then on
  // CheckNode climbs to that document.
  doc.Save(path, batch);
  const CheckResult file = nexloS::check::CheckFile(path);
  EXPECT_EQ(Shown(file), shown);
  // Positions in the file, none in memory.
  ASSERT_FALSE(file.problems.empty());
  EXPECT_GT(file.problems[0].nLine, 0);

  // Once saved, the root and any handle within its document check the whole document.
  EXPECT_EQ(Shown(nexloS::check::CheckNode(batch)), shown);
  EXPECT_EQ(Shown(nexloS::check::CheckNode(batch.GetW3Form())), shown);
  const nexloS::IXMLDOMDocumentPtr spLoaded = doc.Load(path);
  // Set again so that a failure above does not show up here a second time.
  bAtZero = true;
  EXPECT_EQ(Shown(nexloS::check::CheckDocument(spLoaded), &bAtZero), shown);
  EXPECT_TRUE(bAtZero);
}

TEST(CheckTree, ARootNotYetSavedIsCheckedAsItsVocabularysRoot) {
  struct Case {
    const char* szWhat;
    nexloS::check::Vocabulary eAs;
    bool bClean;
  };
  // The same valid batch each time; only the vocabulary asked for differs, so the last row fails
  // because the names are not those of kPayrollFormInfo.
  const Case kCases[] = {
      {"by its children's namespace", nexloS::check::Vocabulary::kAuto, true},
      {"as named", nexloS::check::Vocabulary::kW2Batch, true},
      {"against the other vocabulary", nexloS::check::Vocabulary::kPayrollFormInfo, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szWhat);
    W2BATCH::CW2BatchType batch;
    batch.AddVersion("1.0");
    W2BATCH::CW3FormType form;
    form.AddEIN("123456789");
    form.AddOtherEIN("987654321");
    form.AddTaxPeriodEnd(nexloS::COleDateTime(2004, 12, 31, 0, 0, 0));
    form.AddKindOfPayer("941");
    batch.AddW3Form(form);
    // The form comes first and the member has both its SSN and its RecNum, so neither fault of
    // FaultyBatch is present.
    batch.AddW2Member(W2BATCH::CW2MemberType("123456789", 1ul));
    const CheckResult result = nexloS::check::CheckNode(batch, c.eAs);
    EXPECT_EQ(result.problems.empty(), c.bClean) << ::testing::PrintToString(Shown(result));
  }
  // Nothing to go by: checked as it stands, a root of no vocabulary.
  W2BATCH::CW2BatchType empty;
  const CheckResult result = nexloS::check::CheckNode(empty);
  EXPECT_EQ(result.eVocabulary, nexloS::check::Vocabulary::kAuto);
  EXPECT_FALSE(result.problems.empty());
}

TEST(CheckTree, ATreeThatCannotBeWrittenThrowsAndIsGivenBack) {
  W2BATCH::CW2BatchType batch = FaultyBatch();
  // The character U+0001 is not allowed in XML 1.0, even as a reference, so no file could hold
  // this SSN.
  batch.GetW2Member().AddSSN(W2BATCH::CSSNType(CString("\x01")));
  wagemill_testing::ExpectComError([&] { nexloS::check::CheckNode(batch); }, nexloS::E_FAIL);
  EXPECT_EQ(batch.GetW2MemberCount(), 1);
  EXPECT_EQ(batch.GetW3FormCount(), 1);
  EXPECT_EQ(CString(batch.GetVersion()), "1.0");

  // After the move the old handle no longer has a node to check.
  W2BATCH::CW2BatchType moved = std::move(batch);
  wagemill_testing::ExpectComError([&] { nexloS::check::CheckNode(batch); }, nexloS::E_POINTER);
  wagemill_testing::ExpectComError(
      [&] { nexloS::check::CheckDocument(nexloS::IXMLDOMDocumentPtr()); }, nexloS::E_POINTER);
}

}  // namespace
