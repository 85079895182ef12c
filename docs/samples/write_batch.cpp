// Writes a batch with every child and saves it.
#include <wagemill/wagemill.h>

#include <iostream>

int main() {
  W2BATCH::CW2BatchDoc doc;
  doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
  doc.SetSchemaLocation("W2Batch.xsd");
  nexloS::COleDateTime period_end(2004, 12, 31, 0, 0, 0);
  W2BATCH::CW3FormType form("123456789", "987654321", period_end, "941");
  form.AddFinalReturnInd(false);
  W2BATCH::CW2BatchType batch("1.0", form);
  for (unsigned long i = 1; i <= 3; ++i)
    batch.AddW2Member(W2BATCH::CW2MemberType(std::to_string(100000000 + i), i));
  doc.Save("batch.xml", batch);
  std::cout << batch.GetW2MemberCount() << " members written\n";
}
