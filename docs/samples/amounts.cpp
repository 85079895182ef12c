// Counts money in cents: sums that stay exact, digits that survive a copy, and what is refused.
#include <wagemill/wagemill.h>

#include <cstdint>
#include <iostream>
#include <stdexcept>

// Adds the same ten cents a million times, once as double and once as whole cents, then copies the
// largest amount that 64 bits of cents can hold, and last converts texts from the edges of what
// GetCents takes.
int main() {
  const PFORMINFO::CAmountType payment("0.10");
  double sum = 0;
  std::int64_t cents = 0;
  for (int i = 0; i < 1000000; ++i) {
    sum += payment;
    cents += payment.GetCents();
  }
  std::cout << nexloS::CSchemaDecimal(sum) << " as doubles, "
            << PFORMINFO::CAmountType::FromCents(cents) << " in cents\n";

  PFORMINFO::CPayrollFormInfoDoc doc;
  PFORMINFO::CTaxItemTotalsType read(
      doc.LoadXML("<TaxItemTotals xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
                  "<TaxAmount>92233720368547758.07</TaxAmount></TaxItemTotals>"));
  PFORMINFO::CTaxItemTotalsType copy;
  copy.AddTaxAmount(read.GetTaxAmount());
  std::cout << read.GetTaxAmount().GetCents() << " cents, copied as " << copy.GetTaxAmount()
            << "\n";

  // The last text is one cent past 9223372036854775807, the largest int64_t. The try sits inside
  // the loop, so one refusal does not stop the others.
  for (const char* text : {"2.670", "-0.05", "2.675", "1.5E2", "92233720368547758.08"}) {
    try {
      const std::int64_t in_cents = PFORMINFO::CAmountType(text).GetCents();
      std::cout << text << " is " << in_cents << " cents\n";
    } catch (const std::logic_error& e) {  // std::invalid_argument, std::out_of_range
      std::cout << text << " refused: " << e.what() << "\n";
    }
  }
}
