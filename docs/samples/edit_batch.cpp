// Loads the batch that write_batch saved, edits it in place and saves it again.
#include <wagemill/wagemill.h>

#include <iostream>

int main() {
  W2BATCH::CW2BatchDoc doc;
  doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
  W2BATCH::CW2BatchType batch(doc.Load("batch.xml"));
  batch.GetW3Form().ReplaceKindOfPayerAt(W2BATCH::CKindOfPayerType("944"), 0);
  batch.RemoveW2MemberAt(1);  // the second member
  batch.GetW2Member().ReplaceSSNAt(W2BATCH::CSSNType("111111111"), 0);
  W2BATCH::CW2MemberType added;
  added.AddSSN(W2BATCH::CSSNType("999999999"));
  added.AddRecNum(nexloS::CSchemaUnsignedInt(9ul));
  batch.AddW2Member(added);
  doc.Save("edited.xml", batch);

  const W2BATCH::CW2BatchType again(doc.Load("edited.xml"));
  std::cout << "kind " << again.GetW3Form().GetKindOfPayer() << "\n";
  for (const W2BATCH::CW2MemberType& m : again.GetW2MemberRange())
    std::cout << m.GetSSN() << " " << m.GetRecNum() << "\n";
}
