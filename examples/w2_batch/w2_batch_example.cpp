// Writes a W2Batch of N members through the typed classes, saves it with a schema location,
// loads it back and prints a summary.
//
//   w2_batch_example [members] [file]     (defaults: 1000 members, w2batch.xml)
#include <wagemill/wagemill.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using nexloS::CString;

// Generates a batch whose members follow from their index, saves it, and reads the header values
// and the two end members back from the file. Write and Read share nothing but the path, so what
// is printed has been through the saved document. main times each step separately and returns 0 on
// success, 1 when the library throws and 2 for a negative count.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Write(int members, const CString& path) {
  W2BATCH::CW2BatchDoc doc;
  doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
  doc.SetSchemaLocation("W2Batch.xsd");

  W2BATCH::CW2BatchType batch;
  batch.AddVersion(nexloS::CSchemaString("1.0"));
  W2BATCH::CW3FormType form;
  form.AddEIN(W2BATCH::CEINType("123456789"));
  form.AddOtherEIN(W2BATCH::CEINType("987654321"));
  form.AddTaxPeriodEnd(nexloS::CSchemaDate(CString("2026-12-31")));
  form.AddKindOfPayer(W2BATCH::CKindOfPayerType("R"));
  form.AddFinalReturnInd(nexloS::CSchemaBoolean(false));
  batch.AddW3Form(form);
  for (int i = 0; i < members; ++i) {
    W2BATCH::CW2MemberType member;
    // Index 0 becomes SSN 100000000 with record 1, and index 999 becomes 100000999 with record
    // 1000, so the last member printed shows whether the count is right.
    member.AddSSN(W2BATCH::CSSNType(std::to_string(100000000 + i)));
    member.AddRecNum(nexloS::CSchemaUnsignedInt(static_cast<unsigned long>(i) + 1));
    batch.AddW2Member(member);
  }
  doc.Save(path, batch);
}

void Read(const CString& path) {
  W2BATCH::CW2BatchDoc doc;
  W2BATCH::CW2BatchType batch(doc.Load(path));
  W2BATCH::CW3FormType form = batch.GetW3Form();
  const int count = batch.GetW2MemberCount();
  std::printf("version          %s\n", CString(batch.GetVersion()).c_str());
  std::printf("EIN              %s\n", CString(form.GetEIN()).c_str());
  std::printf("tax period end   %s\n", CString(form.GetTaxPeriodEnd()).c_str());
  std::printf("members          %d\n", count);
  // An empty batch has no member 0 or count - 1 to ask for. With one member, first and last are
  // the same.
  if (count > 0) {
    W2BATCH::CW2MemberType first = batch.GetW2MemberAt(0);
    W2BATCH::CW2MemberType last = batch.GetW2MemberAt(count - 1);
    std::printf("first member     SSN %s, record %s\n", CString(first.GetSSN()).c_str(),
                CString(first.GetRecNum()).c_str());
    std::printf("last member      SSN %s, record %s\n", CString(last.GetSSN()).c_str(),
                CString(last.GetRecNum()).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int members = argc > 1 ? std::atoi(argv[1]) : 1000;
  const CString path = argc > 2 ? argv[2] : "w2batch.xml";
  // Zero passes and writes a batch that holds only the version and the W3Form.
  if (members < 0) {
    std::fprintf(stderr, "usage: %s [members] [file]\n", argv[0]);
    return 2;
  }
  try {
    auto start = std::chrono::steady_clock::now();
    std::printf("Writing %d members to %s ...\n", members, path.c_str());
    Write(members, path);
    std::printf("  saved in %.2f s\n", Seconds(start));
    // Reset here so that the second figure leaves out the writing.
    start = std::chrono::steady_clock::now();
    std::printf("Loading %s ...\n", path.c_str());
    Read(path);
    std::printf("  read in %.2f s\n", Seconds(start));
  } catch (const nexloS::CXmlException& e) {
    std::fprintf(stderr, "error: %s\n", e.GetMessage().c_str());
    return 1;
  } catch (const nexloS::_com_error& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
