// Hosts that process many files run one thread per file. This measures the throughput of
// eight whole jobs (write a batch through the typed classes, save it, load it, read every
// member) on 1, 2, 4 and 8 threads, each thread working on files of its own. Items are jobs;
// the ratio of items per second at 8 threads to 1 thread is the scaling figure.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "wagemill/wagemill.h"

namespace {

constexpr int kJobs = 8;
constexpr int kMembers = 20000;

std::string JobPath(int job) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/wagemill_threads_" + std::to_string(getpid()) +
         "_" + std::to_string(job) + ".xml";
}

// One whole job; returns a checksum of what was read so that nothing can be skipped. On disk,
// the save's fsync calls share one device; in memory (xml() and LoadXML) only the CPU work is
// left, which is what threads can scale.
unsigned long Job(int job, bool on_disk) {
  const std::string path = JobPath(job);
  std::string text;
  {
    W2BATCH::CW2BatchDoc doc;
    doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
    W2BATCH::CW2BatchType batch;
    batch.AddVersion(nexloS::CSchemaString("1.0"));
    W2BATCH::CW3FormType form;
    form.AddEIN(W2BATCH::CEINType("123456789"));
    batch.AddW3Form(form);
    char ssn[16];
    for (int i = 0; i < kMembers; ++i) {
      std::snprintf(ssn, sizeof ssn, "%09d", job * kMembers + i);
      W2BATCH::CW2MemberType member;
      member.AddSSN(W2BATCH::CSSNType(ssn));
      member.AddRecNum(nexloS::CSchemaUnsignedInt(static_cast<unsigned long>(i)));
      batch.AddW2Member(member);
    }
    if (on_disk) {
      doc.Save(path, batch);
    } else {
      doc.FinalizeRootElement(batch);
      text = batch.ToXMLString();
    }
  }
  W2BATCH::CW2BatchDoc doc;
  W2BATCH::CW2BatchType batch(on_disk ? doc.Load(path) : doc.LoadXML(text));
  unsigned long sum = 0;
  for (int i = 0; i < batch.GetW2MemberCount(); ++i) {
    W2BATCH::CW2MemberType member = batch.GetW2MemberAt(i);
    sum += static_cast<unsigned long>(member.GetRecNum()) + nexloS::CString(member.GetSSN()).size();
  }
  if (on_disk) std::remove(path.c_str());
  return sum;
}

// Threads kept across rounds, as a host's worker pool: each round hands every thread the same
// work and waits until all are done.
class Workers {
 public:
  Workers(int threads, std::function<void()> work) : work_(std::move(work)) {
    for (int t = 0; t < threads; ++t) threads_.emplace_back([this] { Serve(); });
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  void Round() {
    std::unique_lock<std::mutex> lock(mutex_);
    busy_ = static_cast<int>(threads_.size());
    ++round_;
    wake_.notify_all();
    done_.wait(lock, [this] { return busy_ == 0; });
  }

 private:
  void Serve() {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
      }
      work_();
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::function<void()> work_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::uint64_t round_ = 0;
  int busy_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Items are jobs. fresh: new threads each round, as a host that starts one per batch of files
// (the pools then serve threads that come and go); kept: the same threads every round.
void BM_JobsOnThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool on_disk = state.range(1) != 0;
  const bool fresh = state.range(2) != 0;
  std::atomic<int> next{0};
  std::atomic<unsigned long> checksum{0};
  const auto work = [&] {
    for (int job; (job = next.fetch_add(1)) < kJobs;) checksum += Job(job, on_disk);
  };
  std::unique_ptr<Workers> kept;
  if (!fresh) kept = std::make_unique<Workers>(threads, work);
  for (auto _ : state) {
    next = 0;
    if (kept) {
      kept->Round();
    } else {
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t) pool.emplace_back(work);
      for (std::thread& thread : pool) thread.join();
    }
    benchmark::DoNotOptimize(checksum.load());
  }
  state.SetItemsProcessed(state.iterations() * kJobs);
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_JobsOnThreads)
    ->ArgNames({"threads", "on_disk", "fresh"})
    ->ArgsProduct({{1, 2, 4, 8}, {1, 0}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// For scale: what this machine gives libxml2 alone, parsing and serialising the same text in
// memory on the same threads.
void BM_Libxml2OnThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::string text = "<W2Batch xmlns=\"urn:w\"><W3Form><EIN>123456789</EIN></W3Form>";
  for (int i = 0; i < kMembers; ++i) {
    text += "<W2Member><SSN>123456789</SSN><RecNum>" + std::to_string(i) + "</RecNum></W2Member>";
  }
  text += "</W2Batch>";
  xmlInitParser();
  for (auto _ : state) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        while (next.fetch_add(1) < kJobs) {
          xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr,
                                        nullptr, XML_PARSE_NONET);
          xmlChar* out = nullptr;
          int size = 0;
          xmlDocDumpMemory(doc, &out, &size);
          benchmark::DoNotOptimize(size);
          xmlFree(out);
          xmlFreeDoc(doc);
        }
      });
    }
    for (std::thread& thread : pool) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_Libxml2OnThreads)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
