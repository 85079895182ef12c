// Writes the benchmark's input as plain text, two-space indented, so that every contender reads
// the same bytes, and prints the checksum that the data gives (computed without any XML).
//
//   peer_generate w2|pfi N FILE
#include <cstdio>
#include <cstring>

#include "common.h"

namespace {

using namespace peers;

// Of the values written here, only the EIN and each member's SSN and RecNum enter
// ExpectedChecksum. The other W3Form fields are filler that a reader can skip without changing the
// result. With n = 0 the batch holds just its W3Form.
void WriteW2(FILE* f, long n) {
  std::fprintf(f,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<W2Batch xmlns=\"%s\" Version=\"1.0\">\n"
               "  <W3Form>\n    <EIN>%s</EIN>\n    <OtherEIN>%s</OtherEIN>\n"
               "    <TaxPeriodEnd>%s</TaxPeriodEnd>\n    <KindOfPayer>R</KindOfPayer>\n"
               "    <FinalReturnInd>false</FinalReturnInd>\n  </W3Form>\n",
               kW2Namespace, kEIN, kOtherEIN, kTaxPeriodEnd);
  for (long i = 0; i < n; ++i) {
    // RecNum counts from 1 while i counts from 0: member 0 gets SSN 100000000 and RecNum 1.
    std::fprintf(f, "  <W2Member>\n    <SSN>%s</SSN>\n    <RecNum>%lu</RecNum>\n  </W2Member>\n",
                 MemberSSN(i).c_str(), MemberRecNum(i));
  }
  std::fprintf(f, "</W2Batch>\n");
}

// The caller's indent is put before every line and the children add two spaces, so the block fits
// at whatever depth it is written.
void WriteFederal(FILE* f, const Federal& amounts, const char* indent) {
  std::fprintf(f, "%s<FederalTotals>\n", indent);
  std::fprintf(f, "%s  <PeriodBeginDate>%s</PeriodBeginDate>\n", indent, kPeriodBegin);
  std::fprintf(f, "%s  <PeriodEndDate>%s</PeriodEndDate>\n", indent, kPeriodEnd);
  // Names and amounts are paired by index alone, so kFederalNames and EmployeeFederal must keep
  // the same order. For employee 0, k = 3 writes SocialSecurityLiability as 900000 * 620 / 10000 =
  // 55800 cents, that is 558.00.
  for (int k = 0; k < kFederalAmounts; ++k) {
    std::fprintf(f, "%s  <%s>%s</%s>\n", indent, kFederalNames[k], Money(amounts[k]).c_str(),
                 kFederalNames[k]);
  }
  std::fprintf(f, "%s</FederalTotals>\n", indent);
}

void WritePfi(FILE* f, long n) {
  std::fprintf(f,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<PayrollFormInfo xmlns=\"%s\">\n"
               "  <FormInfo>\n"
               "    <ExportDataVersion>3.0</ExportDataVersion>\n"
               "    <LedraVersion>2.1</LedraVersion>\n"
               "    <FormSetID>941</FormSetID>\n"
               "    <FormID>941</FormID>\n"
               "    <FormDesc>Employer's Quarterly Federal Tax Return</FormDesc>\n"
               "    <FormFilingPeriod>Q4 2026</FormFilingPeriod>\n"
               "    <TotalsBreakoutBy>Quarter</TotalsBreakoutBy>\n"
               "    <BeginDate>%s</BeginDate>\n"
               "    <EndDate>%s</EndDate>\n"
               "    <EFYes>true</EFYes>\n"
               "  </FormInfo>\n"
               "  <CompanyInfo>\n"
               "    <CompanyName>Wagemill Sample Works</CompanyName>\n"
               "    <EmployerID>%s</EmployerID>\n"
               "    <CompanyGUID>6f1c2a3e-7b7d-4c1e-9a55-2d5f0c8e4b10</CompanyGUID>\n"
               "    <NumberOfEmployees>%ld</NumberOfEmployees>\n",
               kPfiNamespace, kPeriodBegin, kPeriodEnd, kEIN, n);
  // The company's block repeats employee 0's amounts instead of summing over the employees. The
  // checksum takes amounts per employee only, so a reader that also hashed this block would not
  // match.
  WriteFederal(f, EmployeeFederal(0), "    ");
  std::fprintf(f, "  </CompanyInfo>\n");
  for (long i = 0; i < n; ++i) {
    // The ID is padded to at least six digits and grows beyond that: 42 gives E000042, 1000000
    // gives E1000000.
    std::fprintf(f,
                 "  <EmployeeInfo>\n"
                 "    <EmployeeListNumber>%ld</EmployeeListNumber>\n"
                 "    <NumberOfExemptions>%ld</NumberOfExemptions>\n"
                 "    <TotalGrossPay>%s</TotalGrossPay>\n"
                 "    <EmployeeID>E%06ld</EmployeeID>\n"
                 "    <EmployeeType>Regular</EmployeeType>\n",
                 i, i % 4, Money(EmployeeFederal(i)[0]).c_str(), i);
    WriteFederal(f, EmployeeFederal(i), "    ");
    // SSN stands after FederalTotals here, but the checksum takes it first. A reader that streams
    // the file has to hold the amounts back until it has seen the SSN.
    std::fprintf(f,
                 "    <FirstName>Given%ld</FirstName>\n"
                 "    <HasPensionPlan>%s</HasPensionPlan>\n"
                 "    <IsStatutory>false</IsStatutory>\n"
                 "    <LastName>Family%ld</LastName>\n"
                 "    <SSN>%s</SSN>\n",
                 i, i % 3 == 0 ? "true" : "false", i, EmployeeSSN(i).c_str());
    // For employee 0 the items are 9000.00 at 0.12, tax 1080.00, and 7000.00 at 0.006, tax 42.00.
    // Only TaxAmount is hashed. The rate is written from its text form, so its bytes do not depend
    // on how a double is formatted.
    for (int k = 0; k < kTaxItems; ++k) {
      const TaxItem t = EmployeeTaxItem(i, k);
      std::fprintf(f,
                   "    <TaxItemTotals>\n"
                   "      <TotalWagesAndTips>%s</TotalWagesAndTips>\n"
                   "      <TaxableWagesAndTips>%s</TaxableWagesAndTips>\n"
                   "      <TaxAmount>%s</TaxAmount>\n"
                   "      <TaxRate>%s</TaxRate>\n"
                   "      <PeriodBeginDate>%s</PeriodBeginDate>\n"
                   "      <PeriodEndDate>%s</PeriodEndDate>\n"
                   "      <TaxTableID>%ld</TaxTableID>\n"
                   "    </TaxItemTotals>\n",
                   Money(t.wages).c_str(), Money(t.wages).c_str(), Money(t.tax).c_str(),
                   t.rate_text, kPeriodBegin, kPeriodEnd, t.table);
    }
    // The same for every employee and not part of the checksum.
    std::fprintf(f,
                 "    <W2Totals>\n"
                 "      <Code>12</Code>\n"
                 "      <Amount>0.00</Amount>\n"
                 "      <PeriodBeginDate>%s</PeriodBeginDate>\n"
                 "      <PeriodEndDate>%s</PeriodEndDate>\n"
                 "    </W2Totals>\n"
                 "  </EmployeeInfo>\n",
                 kPeriodBegin, kPeriodEnd);
  }
  std::fprintf(f, "</PayrollFormInfo>\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "w2") != 0 && std::strcmp(argv[1], "pfi") != 0)) {
    std::fprintf(stderr, "usage: %s w2|pfi N FILE\n", argv[0]);
    return 2;
  }
  const bool w2 = std::strcmp(argv[1], "w2") == 0;
  const long n = std::atol(argv[2]);
  FILE* f = std::fopen(argv[3], "w");
  if (!f) Fail(std::string("cannot write ") + argv[3]);
  if (w2) {
    WriteW2(f, n);
  } else {
    WritePfi(f, n);
  }
  // Closing flushes what is still buffered, so a failure of that last write shows up here and ends
  // the program before a checksum is printed.
  if (std::fclose(f) != 0) Fail(std::string("cannot write ") + argv[3]);
  // Computed from the data functions, not by reading the file back, so the writers above must take
  // each hashed value from those same functions. The count of values is 1 + 2n for w2 and 17n for
  // pfi (SSN, 14 amounts, 2 taxes): 2001 and 17000 for n = 1000.
  const Checksum c = ExpectedChecksum(w2, n);
  std::printf("checksum=%016" PRIx64 " records=%ld values=%ld\n", c.hash(), c.records(),
              c.values());
  return 0;
}
