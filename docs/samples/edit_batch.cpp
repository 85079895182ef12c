// Loads the batch that write_batch saved, edits it in place and saves it again.
#include <wagemill/wagemill.h>

#include <iostream>

int main() {
  W2BATCH::CW2BatchDoc doc;  // a loaded document saves as it is: no root name to set
  W2BATCH::CW2BatchType batch = doc.LoadRoot("batch.xml");  // refuses another root
  batch.GetW3Form().ReplaceKindOfPayerAt(W2BATCH::CKindOfPayerType("944"), 0);
  batch.RemoveW2MemberAt(1);  // the second member
  batch.GetW2Member().ReplaceSSNAt(W2BATCH::CSSNType("111111111"), 0);
  batch.AddW2Member(W2BATCH::CW2MemberType("999999999", 9ul));
  auto m = batch.GetW2MemberAt(1);  // moves the second member to the front
  batch.RemoveW2MemberAt(1);
  batch.InsertW2MemberAt(m, 0);
  doc.Save("edited.xml", batch);

  const W2BATCH::CW2BatchType again = doc.LoadRoot("edited.xml");
  std::cout << "kind " << again.GetW3Form().GetKindOfPayer() << "\n";
  for (const W2BATCH::CW2MemberType& member : again.GetW2MemberRange())
    std::cout << member.GetSSN() << " " << member.GetRecNum() << "\n";
}
