// Reads a hand-written batch, where some children are missing.
#include <wagemill/wagemill.h>

#include <iostream>

// Reads children through Get... where the value is used directly, and through Find... where
// absence has its own answer: no line for FinalReturnInd, record 0 for a member without RecNum.
int main() {
  const W2BATCH::CW2BatchType batch = W2BATCH::CW2BatchDoc().LoadRoot("hand_written.xml");
  const W2BATCH::CW3FormType form = batch.GetW3Form();
  std::cout << "EIN " << form.GetEIN() << ", period end " << form.GetTaxPeriodEnd() << "\n";
  if (auto final_return = form.FindFinalReturnInd())
    std::cout << "final return: " << *final_return << "\n";
  for (const W2BATCH::CW2MemberType& member : batch.GetW2MemberRange())
    std::cout << member.GetSSN() << " record " << member.FindRecNum().value_or(0ul) << "\n";
}
