// Reading through the generated classes as hosts do: index loops over a batch's members and,
// inside each, the member's own values; the same in other orders, over two batches in turn and
// over many batches in turn, and over PayrollFormInfo employees with their totals. Each member or
// employee read must cost the same at every size. Then edits and failed lookups by index on a large
// loaded batch: each step must cost the same however many steps came before it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "wagemill/wagemill.h"

namespace {

// The files are written once per size into a temporary folder and removed at exit.
class Files {
 public:
  ~Files() {
    for (const auto& [key, path] : m_paths) std::remove(path.c_str());
  }
  const std::string& W2Batch(int n) { return Get("w2", n, &WriteW2Batch); }
  const std::string& PayrollForm(int n) { return Get("pfi", n, &WritePayrollForm); }

 private:
  using Writer = void (*)(std::ofstream&, int);
  const std::string& Get(const std::string& kind, int n, Writer write) {
    const std::string key = kind + std::to_string(n);
    auto it = m_paths.find(key);
    if (it != m_paths.end()) return it->second;
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/wagemill_typed_" + key + "_" +
                       std::to_string(getpid()) + ".xml";
    std::ofstream out(path, std::ios::binary);
    write(out, n);
    return m_paths.emplace(key, path).first->second;
  }
  static void WriteW2Batch(std::ofstream& out, int n) {
    out << "<W2Batch xmlns=\"" << W2BATCH::kNamespaceURI << "\" Version=\"1.0\">\n"
        << "  <W3Form>\n    <EIN>123456789</EIN>\n  </W3Form>\n";
    char ssn[16];
    for (int i = 0; i < n; ++i) {
      std::snprintf(ssn, sizeof ssn, "%09d", i);
      out << "  <W2Member>\n    <SSN>" << ssn << "</SSN>\n    <RecNum>" << i
          << "</RecNum>\n  </W2Member>\n";
    }
    out << "</W2Batch>\n";
  }
  static void WritePayrollForm(std::ofstream& out, int n) {
    out << "<PayrollFormInfo xmlns=\"" << PFORMINFO::kNamespaceURI << "\">\n";
    for (int i = 0; i < n; ++i) {
      out << "  <EmployeeInfo>\n    <SSN>" << 100000000 + i << "</SSN>\n"
          << "    <FederalTotals>\n      <GrossPay>" << i << ".00</GrossPay>\n"
          << "      <FederalWithholding>" << i % 100 << ".00</FederalWithholding>\n"
          << "    </FederalTotals>\n"
          << "    <W2Totals>\n      <Code>1</Code>\n      <Amount>" << i
          << "</Amount>\n    </W2Totals>\n";
      for (int k = 0; k < 2; ++k)
        out << "    <TaxItemTotals>\n      <TotalWagesAndTips>" << i + k
            << "</TotalWagesAndTips>\n      <TaxableWagesAndTips>" << i
            << "</TaxableWagesAndTips>\n    </TaxItemTotals>\n";
      out << "  </EmployeeInfo>\n";
    }
    out << "</PayrollFormInfo>\n";
  }
  std::map<std::string, std::string> m_paths;
};

Files g_files;

void PerItem(benchmark::State& state, std::int64_t items) {
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["per_item"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

std::size_t ReadMember(W2BATCH::CW2BatchType& batch, int i) {
  W2BATCH::CW2MemberType m = batch.GetW2MemberAt(i);
  return nexloS::CString(m.GetSSN()).size() + nexloS::CString(m.GetRecNum()).size();
}

enum Order { kAscending, kDescending, kRandom };

void BM_W2BatchReadMembers(benchmark::State& state, Order order) {
  const int n = static_cast<int>(state.range(0));
  W2BATCH::CW2BatchDoc doc;
  W2BATCH::CW2BatchType batch(doc.Load(g_files.W2Batch(n)));
  std::vector<int> indices(n);
  std::iota(indices.begin(), indices.end(), 0);
  if (order == kDescending) std::reverse(indices.begin(), indices.end());
  if (order == kRandom) std::shuffle(indices.begin(), indices.end(), std::mt19937(1));
  for (auto _ : state) {
    std::size_t bytes = 0;
    if (order == kAscending) {
      for (int i = 0; i < batch.GetW2MemberCount(); ++i) bytes += ReadMember(batch, i);
    } else {
      for (int i : indices) bytes += ReadMember(batch, i);
    }
    benchmark::DoNotOptimize(bytes);
  }
  PerItem(state, n);
}

void BM_W2BatchReadTwoInTurn(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  W2BATCH::CW2BatchDoc doc;
  W2BATCH::CW2BatchType a(doc.Load(g_files.W2Batch(n)));
  W2BATCH::CW2BatchType b(doc.Load(g_files.W2Batch(n)));
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (int i = 0; i < a.GetW2MemberCount() && i < b.GetW2MemberCount(); ++i)
      bytes += ReadMember(a, i) + ReadMember(b, i);
    benchmark::DoNotOptimize(bytes);
  }
  PerItem(state, 2 * static_cast<std::int64_t>(n));
}

// A host merging batches: member i of each of k batches in turn, then member i + 1, with k
// times the members per batch about constant, so that the time per member read shows what the
// number of batches read in turn costs. With the handles held, the members are taken by index
// once, untimed, and each turn reads their values in the same order without a lookup: the part
// of the time that reading k places of memory in turn costs whatever finds the members.
constexpr int kMembersInTurn = 1 << 18;

void BM_W2BatchesReadInTurn(benchmark::State& state, bool held) {
  const int k = static_cast<int>(state.range(0));
  const int n = kMembersInTurn / k;
  W2BATCH::CW2BatchDoc doc;
  std::vector<W2BATCH::CW2BatchType> batches;
  for (int j = 0; j < k; ++j) batches.emplace_back(doc.Load(g_files.W2Batch(n)));
  std::vector<W2BATCH::CW2MemberType> members;
  if (held) {
    for (int i = 0; i < n; ++i)
      for (W2BATCH::CW2BatchType& batch : batches) members.push_back(batch.GetW2MemberAt(i));
  }
  for (auto _ : state) {
    std::size_t bytes = 0;
    if (held) {
      for (W2BATCH::CW2MemberType& m : members)
        bytes += nexloS::CString(m.GetSSN()).size() + nexloS::CString(m.GetRecNum()).size();
    } else {
      for (int i = 0; i < n; ++i)
        for (W2BATCH::CW2BatchType& batch : batches) bytes += ReadMember(batch, i);
    }
    benchmark::DoNotOptimize(bytes);
  }
  PerItem(state, static_cast<std::int64_t>(k) * n);
}

void BM_PayrollFormReadEmployees(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  PFORMINFO::CPayrollFormInfoDoc doc;
  PFORMINFO::CPayrollFormInfoType form(doc.Load(g_files.PayrollForm(n)));
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (int i = 0; i < form.GetEmployeeInfoCount(); ++i) {
      PFORMINFO::CEmployeeInfoType e = form.GetEmployeeInfoAt(i);
      bytes += nexloS::CString(e.GetSSN()).size();
      for (int k = 0; k < e.GetFederalTotalsCount(); ++k) {
        PFORMINFO::CFederalTotalsType t = e.GetFederalTotalsAt(k);
        bytes += nexloS::CString(t.GetGrossPay()).size();
        bytes += nexloS::CString(t.GetFederalWithholding()).size();
      }
      for (int k = 0; k < e.GetW2TotalsCount(); ++k) {
        PFORMINFO::CW2TotalsType t = e.GetW2TotalsAt(k);
        bytes += nexloS::CString(t.GetCode()).size() + nexloS::CString(t.GetAmount()).size();
      }
      for (int k = 0; k < e.GetTaxItemTotalsCount(); ++k) {
        PFORMINFO::CTaxItemTotalsType t = e.GetTaxItemTotalsAt(k);
        bytes += nexloS::CString(t.GetTotalWagesAndTips()).size();
        bytes += nexloS::CString(t.GetTaxableWagesAndTips()).size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  PerItem(state, n);
}

// The writing loop: each member appended, then the count asked for.
void BM_W2BatchAddWithCount(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    W2BATCH::CW2BatchType batch;
    int count = 0;
    for (int i = 0; i < n; ++i) {
      W2BATCH::CW2MemberType m;
      m.AddSSN(W2BATCH::CSSNType("123456789"));
      m.AddRecNum(nexloS::CSchemaUnsignedInt(static_cast<unsigned long>(i)));
      batch.AddW2Member(m);
      count = batch.GetW2MemberCount();
    }
    benchmark::DoNotOptimize(count);
    state.PauseTiming();
    { W2BATCH::CW2BatchType gone = std::move(batch); }
    state.ResumeTiming();
  }
  PerItem(state, n);
}

// A batch this large makes a step that walks the members from the first cost milliseconds.
constexpr int kEditedBatch = 1000000;

enum Edit { kReplaceRising, kInsertEveryOther, kFailedLookupPerMember };

W2BATCH::CW2MemberType NewMember(int i) {
  W2BATCH::CW2MemberType m;
  m.AddSSN(W2BATCH::CSSNType("987654321"));
  m.AddRecNum(nexloS::CSchemaUnsignedInt(static_cast<unsigned long>(i)));
  return m;
}

// range(0) steps on a freshly loaded batch (the load and the release are not timed): replacing
// member k for k = 0, 1, 2, ...; inserting before member 2k, so that the old members stay
// every other one; or asking member k for a second SSN it lacks, the failure caught.
void BM_W2BatchEditSteps(benchmark::State& state, Edit edit) {
  const int steps = static_cast<int>(state.range(0));
  const std::string& path = g_files.W2Batch(kEditedBatch);
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<W2BATCH::CW2BatchDoc>();
    auto batch = std::make_unique<W2BATCH::CW2BatchType>(doc->Load(path));
    state.ResumeTiming();
    int failed = 0;
    for (int k = 0; k < steps; ++k) {
      switch (edit) {
        case kReplaceRising:
          batch->ReplaceW2MemberAt(NewMember(k), k);
          break;
        case kInsertEveryOther:
          batch->InsertW2MemberAt(NewMember(k), 2 * k);
          break;
        case kFailedLookupPerMember:
          try {
            benchmark::DoNotOptimize(batch->GetW2MemberAt(k).GetSSNAt(1));
          } catch (const nexloS::CXmlException&) {
            ++failed;
          }
          break;
      }
    }
    benchmark::DoNotOptimize(failed);
    state.PauseTiming();
    batch.reset();
    doc.reset();
    state.ResumeTiming();
  }
  PerItem(state, steps);
}

BENCHMARK_CAPTURE(BM_W2BatchReadMembers, Ascending, kAscending)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_W2BatchReadMembers, Descending, kDescending)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_W2BatchReadMembers, Random, kRandom)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_W2BatchReadTwoInTurn)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_W2BatchesReadInTurn, ByIndex, false)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(16)
    ->Arg(17)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_W2BatchesReadInTurn, HandlesHeld, true)
    ->Arg(1)
    ->Arg(16)
    ->Arg(17)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PayrollFormReadEmployees)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_W2BatchAddWithCount)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// One iteration each: a load of the large batch costs more than the steps once they are linear.
BENCHMARK_CAPTURE(BM_W2BatchEditSteps, ReplaceRising, kReplaceRising)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_W2BatchEditSteps, InsertEveryOther, kInsertEveryOther)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_W2BatchEditSteps, FailedLookupPerMember, kFailedLookupPerMember)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
