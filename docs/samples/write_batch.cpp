// Writes a batch with every child and saves it.
#include <wagemill/wagemill.h>

#include <iostream>

int main() {
  W2BATCH::CW2BatchDoc doc;
  doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
  doc.SetSchemaLocation("W2Batch.xsd");
  W2BATCH::CW2BatchType batch;
  batch.AddVersion(nexloS::CSchemaString("1.0"));
  W2BATCH::CW3FormType form;
  form.AddEIN(W2BATCH::CEINType("123456789"));
  form.AddOtherEIN(W2BATCH::CEINType("987654321"));
  form.AddTaxPeriodEnd(nexloS::CSchemaDate(nexloS::COleDateTime(2004, 12, 31, 0, 0, 0)));
  form.AddKindOfPayer(W2BATCH::CKindOfPayerType("941"));
  form.AddFinalReturnInd(nexloS::CSchemaBoolean(false));
  batch.AddW3Form(form);
  for (unsigned long i = 1; i <= 3; ++i) {
    W2BATCH::CW2MemberType member;
    member.AddSSN(W2BATCH::CSSNType(std::to_string(100000000 + i)));
    member.AddRecNum(nexloS::CSchemaUnsignedInt(i));
    batch.AddW2Member(member);
  }
  doc.Save("batch.xml", batch);
  std::cout << batch.GetW2MemberCount() << " members written\n";
}
