// Putting a batch in schema order must cost time linear in its members, whether it is in order
// already (the common case: nothing changes) or its W3Form stands after a million members, and
// must keep the loaded layout folded (no text node per member). A form's employees, of types
// with long sequences, show what placing each child costs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "wagemill/payroll_form_info/payroll_form_info.h"
#include "wagemill/w2_batch/w2_batch.h"

namespace {

// A laid-out batch of n members, with the W3Form first or last.
std::string Batch(int n, bool bFormLast) {
  const std::string form = "\n  <W3Form><EIN>123456789</EIN></W3Form>";
  std::string xml = "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'>";
  if (!bFormLast) xml += form;
  for (int i = 0; i < n; ++i)
    xml += "\n  <W2Member>\n    <SSN>" + std::to_string(100000000 + i) + "</SSN>\n    <RecNum>" +
           std::to_string(i) + "</RecNum>\n  </W2Member>";
  if (bFormLast) xml += form;
  return xml + "\n</W2Batch>";
}

void BM_PutBatchInSchemaOrder(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool bFormLast = state.range(1) != 0;
  const std::string xml = Batch(n, bFormLast);
  W2BATCH::CW2BatchDoc doc;
  for (auto _ : state) {
    state.PauseTiming();
    W2BATCH::CW2BatchType batch = doc.LoadRootXML(xml);
    state.ResumeTiming();
    batch.PutInSchemaOrder();
    benchmark::DoNotOptimize(batch);
    state.PauseTiming();
    batch = W2BATCH::CW2BatchType();  // the document goes outside the timing
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  // Seconds per member: flat from ten thousand to a million when the order is linear.
  state.counters["per_member"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_PutBatchInSchemaOrder)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"members", "form_last"})
    ->Unit(benchmark::kMillisecond);

// A laid-out form of n employees, each with children from all along its type's sequence of 32
// and a FederalTotals of 6 of its 20, in their order or the reverse.
std::string Form(int n, bool bReversed) {
  const auto list = [bReversed](std::vector<std::string> children) {
    std::string xml;
    if (bReversed) {
      for (auto it = children.rbegin(); it != children.rend(); ++it) xml += *it;
    } else {
      for (const std::string& child : children) xml += child;
    }
    return xml;
  };
  const auto leaf = [](const char* name, const std::string& text) {
    return "\n    <" + std::string(name) + ">" + text + "</" + name + ">";
  };
  std::string xml = "<PayrollFormInfo xmlns='" + std::string(PFORMINFO::kNamespaceURI) +
                    "'>\n  <FormInfo><FormID>941</FormID></FormInfo>"
                    "\n  <CompanyInfo><CompanyName>Acme</CompanyName></CompanyInfo>";
  for (int i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    const std::string totals =
        "\n    <FederalTotals>" +
        list({leaf("PeriodBeginDate", "2004-01-01"), leaf("PeriodEndDate", "2004-03-31"),
              leaf("GrossPay", "1000.00"), leaf("NetPay", "800.00"),
              leaf("FederalWages", "1000.00"), leaf("FederalWithholding", "120.00")}) +
        "\n    </FederalTotals>";
    xml += "\n  <EmployeeInfo>" +
           list({leaf("EmployeeListNumber", id), leaf("HireDate", "2001-02-03"),
                 leaf("StateWorked", "CA"), leaf("BirthDate", "1970-01-01"), leaf("City", "Fresno"),
                 leaf("ZipCode", "93650"), leaf("TotalGrossPay", "1000.00"), leaf("EmployeeID", id),
                 totals, leaf("FirstName", "Ann"), leaf("LastName", "Lee"),
                 leaf("SSN", std::to_string(100000000 + i)), leaf("State", "CA")}) +
           "\n  </EmployeeInfo>";
  }
  return xml + "\n</PayrollFormInfo>";
}

void BM_PutFormInSchemaOrder(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string xml = Form(n, state.range(1) != 0);
  PFORMINFO::CPayrollFormInfoDoc doc;
  for (auto _ : state) {
    state.PauseTiming();
    PFORMINFO::CPayrollFormInfoType form = doc.LoadRootXML(xml);
    state.ResumeTiming();
    form.PutInSchemaOrder();
    benchmark::DoNotOptimize(form);
    state.PauseTiming();
    form = PFORMINFO::CPayrollFormInfoType();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["per_employee"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_PutFormInSchemaOrder)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"employees", "reversed"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
