// Writing through the generated classes as hosts do: default-constructed objects filled with
// Add... and handed to their parents, then the document saved (a temporary file, fsync,
// rename), as the peer benchmark's writers do. The building alone, the serialisation of a built
// document alone, and the whole run with the document's release are timed separately; each
// record must cost the same at every size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "wagemill/wagemill.h"

namespace {

using nexloS::CSchemaBoolean;
using nexloS::CSchemaDecimal;
using nexloS::CSchemaLong;
using nexloS::CSchemaString;
using nexloS::CString;

// The saved file, in a temporary folder, removed at exit.
class Target {
 public:
  Target() {
    const char* dir = std::getenv("TMPDIR");
    m_path = std::string(dir && *dir ? dir : "/tmp") + "/wagemill_typed_write_" +
             std::to_string(getpid()) + ".xml";
  }
  ~Target() { std::remove(m_path.c_str()); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

Target g_target;

void PerItem(benchmark::State& state, std::int64_t items) {
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["per_item"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

struct W2Batch {
  W2BATCH::CW2BatchDoc doc;
  W2BATCH::CW2BatchType batch;
};

std::unique_ptr<W2Batch> BuildW2Batch(int n) {
  auto b = std::make_unique<W2Batch>();
  b->doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
  b->batch.AddVersion(CSchemaString("1.0"));
  W2BATCH::CW3FormType form;
  form.AddEIN(W2BATCH::CEINType("123456789"));
  form.AddTaxPeriodEnd(nexloS::CSchemaDate(CString("2026-12-31")));
  form.AddFinalReturnInd(CSchemaBoolean(false));
  b->batch.AddW3Form(form);
  for (int i = 0; i < n; ++i) {
    W2BATCH::CW2MemberType member;
    member.AddSSN(W2BATCH::CSSNType(std::to_string(100000000 + i)));
    member.AddRecNum(nexloS::CSchemaUnsignedInt(static_cast<unsigned long>(i) + 1));
    b->batch.AddW2Member(member);
  }
  return b;
}

PFORMINFO::CAmountType Amount(int cents) { return PFORMINFO::CAmountType(cents / 100.0); }

struct PayrollForm {
  PFORMINFO::CPayrollFormInfoDoc doc;
  PFORMINFO::CPayrollFormInfoType root;
};

std::unique_ptr<PayrollForm> BuildPayrollForm(int n) {
  auto p = std::make_unique<PayrollForm>();
  p->doc.SetRootElementName(PFORMINFO::kNamespaceURI, PFORMINFO::kRootElementName);
  PFORMINFO::CFormInfoType form;
  form.AddExportDataVersion(CSchemaString("3.0"));
  form.AddFormID(CSchemaString("941"));
  form.AddEFYes(CSchemaBoolean(true));
  p->root.AddFormInfo(form);
  for (int i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    PFORMINFO::CEmployeeInfoType e;
    e.AddEmployeeListNumber(CSchemaString(id));
    e.AddNumberOfExemptions(CSchemaLong(i % 4));
    e.AddTotalGrossPay(Amount(900000 + i));
    PFORMINFO::CFederalTotalsType federal;
    federal.AddPeriodBeginDate(CSchemaString("2026-10-01"));
    federal.AddGrossPay(Amount(900000 + i));
    federal.AddNetPay(Amount(700000 + i));
    federal.AddSocialSecurityWages(Amount(900000 + i));
    federal.AddMedicareWages(Amount(900000 + i));
    federal.AddFederalWithholding(Amount(108000 + i));
    e.AddFederalTotals(federal);
    e.AddFirstName(CSchemaString("Given" + id));
    e.AddLastName(CSchemaString("Family" + id));
    e.AddSSN(CSchemaString(std::to_string(500000000 + i)));
    for (int k = 0; k < 2; ++k) {
      PFORMINFO::CTaxItemTotalsType x;
      x.AddTotalWagesAndTips(Amount(900000 + i));
      x.AddTaxAmount(Amount(108000 + k));
      x.AddTaxRate(CSchemaDecimal(k ? 0.006 : 0.12));
      x.AddTaxTableID(CSchemaLong(k + 1));
      e.AddTaxItemTotals(x);
    }
    p->root.AddEmployeeInfo(e);
  }
  return p;
}

// The building alone; the release is not timed.
void BM_W2BatchBuild(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<W2Batch> b = BuildW2Batch(n);
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  PerItem(state, n);
}

// The serialisation of a built and finalised batch, as a save writes it, without the file.
void BM_W2BatchSerialise(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<W2Batch> b = BuildW2Batch(n);
  b->doc.Validate(b->batch);
  nexloS::IXMLDOMNodePtr document = b->batch.GetDOMNode()->parentNode();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const CString text = document->xml();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  PerItem(state, n);
}

// What the peer benchmark times: building, saving and letting the document go.
void BM_W2BatchBuildAndSave(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<W2Batch> b = BuildW2Batch(n);
    b->doc.Save(g_target.Path(), b->batch);
  }
  PerItem(state, n);
}

void BM_PayrollFormBuildAndSave(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<PayrollForm> p = BuildPayrollForm(n);
    p->doc.Save(g_target.Path(), p->root);
  }
  PerItem(state, n);
}

BENCHMARK(BM_W2BatchBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_W2BatchSerialise)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_W2BatchBuildAndSave)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PayrollFormBuildAndSave)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
