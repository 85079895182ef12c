// Writes a batch with every child, puts it in the schema's order, checks it and saves it.
#include <wagemill/wagemill.h>

#include <iostream>

int main() {
  W2BATCH::CW2BatchDoc doc;
  doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
  doc.SetSchemaLocation("W2Batch.xsd");
  W2BATCH::CW2BatchType batch;
  batch.AddVersion("1.0");
  for (unsigned long i = 1; i <= 3; ++i)
    batch.AddW2Member(W2BATCH::CW2MemberType(std::to_string(100000000 + i), i));
  W2BATCH::CW3FormType form;  // added last, though the schema puts it first
  form.AddFinalReturnInd(false);
  form.AddEIN("123456789");
  form.AddOtherEIN("987654321");
  form.AddTaxPeriodEnd(nexloS::COleDateTime(2004, 12, 31, 0, 0, 0));
  form.AddKindOfPayer("941");
  batch.AddW3Form(form);
  batch.PutInSchemaOrder();  // W3Form before the members, FinalReturnInd last in it
  for (const nexloS::check::Problem& p : nexloS::check::CheckNode(batch).problems)
    std::cout << p.sPath << ": " << p.sMessage << "\n";
  doc.Save("batch.xml", batch);
  std::cout << batch.GetW2MemberCount() << " members written\n";
}
