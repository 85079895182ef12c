// What failures look like: a missing child, a file that is not XML, a bad index.
#include <wagemill/wagemill.h>

#include <iostream>

int main() {
  try {
    W2BATCH::CW2BatchType batch(W2BATCH::CW2BatchDoc().Load("hand_written.xml"));
    std::cout << batch.GetW2MemberAt(1).GetRecNum() << "\n";
  } catch (const nexloS::CXmlException& e) {
    std::cout << e.Describe() << "\n";  // what() too; GetMessage() is "Not found"
  }
  try {
    W2BATCH::CW2BatchDoc().Load("not_a_batch.xml");
  } catch (const std::exception& e) {  // every failure of the library is a std::exception
    std::cout << "not loaded: " << e.what() << "\n";
  }
  try {
    W2BATCH::CW2BatchType batch(W2BATCH::CW2BatchDoc().Load("hand_written.xml"));
    batch.RemoveW2MemberAt(5);
  } catch (const nexloS::CXmlException& e) {
    std::cout << e.GetMessage() << " at index " << e.GetIndex() << " of " << e.GetName() << "\n";
  }
}
