// Strict documents: what they load is checked in the same pass, what they save before it is
// written, and a refusal says what the check says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support.h"
#include "wagemill/check/check.h"
#include "wagemill/runtime/dom/reader.h"
#include "wagemill/w2_batch/w2_batch.h"

namespace {

using nexloS::check::CCheckException;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Batch(int nMembers, bool bBadSsn) {
  std::string xml =
      "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'>\n<W3Form><EIN>123456789"
      "</EIN><OtherEIN>987654321</OtherEIN><TaxPeriodEnd>2026-12-31</TaxPeriodEnd><KindOfPayer>R"
      "</KindOfPayer></W3Form>\n";
  for (int i = 0; i < nMembers; ++i)
    xml += "<W2Member><SSN>" + std::string(bBadSsn ? "12" : "123456789") + "</SSN><RecNum>" +
           std::to_string(i) + "</RecNum></W2Member>\n";
  return xml + "</W2Batch>\n";
}

// Returned by value, so the setting has to survive a copy or move; CopiesKeepItAndItCanBeTurnedOff
// tests the copies.
W2BATCH::CW2BatchDoc StrictDoc() {
  W2BATCH::CW2BatchDoc doc;
  doc.SetStrict(true);
  return doc;
}

TEST(Strict, LoadingChecksInTheSamePassAndRefusesWithTheProblems) {
  const wagemill_testing::TempDir dir;
  const std::string clean = dir / "clean.xml", bad = dir / "bad.xml";
  WriteFile(clean, Batch(3, false));
  WriteFile(bad, Batch(12, true));

  EXPECT_EQ(StrictDoc().LoadRoot(clean).GetW2MemberCount(), 3);
  EXPECT_EQ(W2BATCH::CW2BatchDoc().LoadRoot(bad).GetW2MemberCount(), 12);  // off by default
  try {
    StrictDoc().LoadRoot(bad);
    ADD_FAILURE() << "a strict load took a batch with bad SSNs";
  } catch (const CCheckException& e) {
    // The exception holds all 12 problems, although its message lists only the first ten.
    ASSERT_EQ(e.GetProblems().size(), 12u);
    EXPECT_EQ(e.GetCode(), 0);
    const std::string what = e.what();
    // Each line of the message starts with the file, line and column, as compilers write them.
    EXPECT_EQ(what.substr(0, what.find('\n')),
              bad + ":3:11: /W2Batch/W2Member[1]/SSN: SSN '12' must be 9 digits");
    EXPECT_NE(what.find(bad + ":12:11: /W2Batch/W2Member[10]/SSN: "), std::string::npos) << what;
    EXPECT_EQ(what.find("W2Member[11]"), std::string::npos) << what;
    EXPECT_EQ(what.substr(what.rfind('\n') + 1), "(and 2 more problems)");
    EXPECT_EQ(e.GetProblems().back().sPath, "/W2Batch/W2Member[12]/SSN");
  }
  // The text, with the same check; a refusal is a CXmlException to a host that knows no more.
  try {
    StrictDoc().LoadRootXML(Batch(1, true));
    ADD_FAILURE() << "a strict LoadRootXML took a bad SSN";
  } catch (const nexloS::CXmlException& e) {
    // Text has no file name to put first, and a single problem gets no closing line.
    EXPECT_STREQ(e.what(), "3:11: /W2Batch/W2Member[1]/SSN: SSN '12' must be 9 digits");
  }
}

TEST(Strict, WhatOurReaderDeclinesIsCheckedAllTheSame) {
  const wagemill_testing::TempDir dir;
  const std::string latin1 = dir / "latin1.xml";
  std::string xml = Batch(1, true);
  xml.insert(0, "<?xml version='1.0' encoding='ISO-8859-1'?>\n");
  WriteFile(latin1, xml);
  try {
    StrictDoc().LoadRoot(latin1);
    ADD_FAILURE() << "a strict load of a Latin-1 file took a bad SSN";
  } catch (const CCheckException& e) {
    ASSERT_EQ(e.GetProblems().size(), 1u);
    EXPECT_EQ(e.GetProblems()[0].nLine, 4);
  }
  // With libxml2 reading alone, the check has a pass of its own and refuses the same.
  const auto before =
      nexloS::internal::SetReaderChoice(nexloS::internal::ReaderChoice::kLibxmlOnly);
  // EXPECT_THROW does not leave the test when it fails, so the next line puts the reader choice
  // back for later tests either way.
  EXPECT_THROW(StrictDoc().LoadRootXML(Batch(1, true)), CCheckException);
  nexloS::internal::SetReaderChoice(before);
}

TEST(Strict, AFileThatDoesNotParseIsRefusedAsBefore) {
  // 80 characters end inside the digits of the EIN, with the root, the form and the EIN all still
  // open.
  const std::string xml = Batch(1, true).substr(0, 80);
  std::string plain, strict;
  try {
    W2BATCH::CW2BatchDoc().LoadRootXML(xml);
  } catch (const nexloS::CXmlException& e) {
    plain = e.what();
  }
  try {
    // This handler must come first: CCheckException is also a CXmlException, and the general
    // handler would take it unnoticed.
    StrictDoc().LoadRootXML(xml);
  } catch (const CCheckException&) {
    ADD_FAILURE() << "a parse failure became a check failure";
  } catch (const nexloS::CXmlException& e) {
    strict = e.what();
  }
  // If both loads had succeeded, two empty strings would compare equal; this rules that out.
  EXPECT_FALSE(plain.empty());
  EXPECT_EQ(strict, plain);
}

TEST(Strict, SavingChecksTheTreeFirstAndLeavesTheFile) {
  const wagemill_testing::TempDir dir;
  const std::string path = dir / "batch.xml";
  // The content need not be XML, only something that a save would visibly replace.
  WriteFile(path, "before");
  W2BATCH::CW2BatchDoc doc = StrictDoc();
  doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
  W2BATCH::CW2BatchType batch;
  batch.AddVersion("1.0");
  W2BATCH::CW3FormType form;
  form.AddEIN("123456789");
  form.AddOtherEIN("987654321");
  form.AddTaxPeriodEnd(nexloS::COleDateTime(2026, 12, 31, 0, 0, 0));
  form.AddKindOfPayer("R");
  batch.AddW3Form(form);
  batch.AddW2Member(W2BATCH::CW2MemberType("12", 1ul));
  try {
    doc.Save(path, batch);
    ADD_FAILURE() << "a strict save wrote a bad SSN";
  } catch (const CCheckException& e) {
    // The tree was built in memory, so the message has no line or column and starts with the path
    // of the element.
    EXPECT_STREQ(e.what(), "/W2Batch/W2Member[1]/SSN: SSN '12' must be 9 digits");
  }
  EXPECT_EQ(wagemill_testing::ReadFile(path), "before");
  std::size_t nFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    nFiles += entry.is_regular_file();
  // Only batch.xml may be there; a second file would be one that the refused save had left behind.
  EXPECT_EQ(nFiles, 1u);

  // With the one bad value replaced, the same document saves the same batch, so the refusal has no
  // lasting effect. Reading it back strictly shows that the saved file passes too.
  batch.GetW2Member().ReplaceSSNAt(W2BATCH::CSSNType(nexloS::CString("123456789")), 0);
  doc.Save(path, batch);
  EXPECT_EQ(StrictDoc().LoadRoot(path).GetW2MemberCount(), 1);
}

TEST(Strict, CopiesKeepItAndItCanBeTurnedOff) {
  W2BATCH::CW2BatchDoc doc = StrictDoc();
  const W2BATCH::CW2BatchDoc copy(doc);
  W2BATCH::CW2BatchDoc assigned;
  assigned = doc;
  EXPECT_TRUE(copy.IsStrict());
  EXPECT_TRUE(assigned.IsStrict());
  // Turned off only after both copies were made, to show that each document has a setting of its
  // own.
  doc.SetStrict(false);
  EXPECT_FALSE(doc.IsStrict());
  EXPECT_TRUE(copy.IsStrict());
  EXPECT_EQ(doc.LoadRootXML(Batch(1, true)).GetW2MemberCount(), 1);
  // A copy of a copy is strict as well, and refuses the same text that doc has just loaded.
  EXPECT_THROW(W2BATCH::CW2BatchDoc(copy).LoadRootXML(Batch(1, true)), CCheckException);
}

}  // namespace
