// An external sort in the small: problems are held in memory up to kBudget bytes; beyond that
// they go to the temporary file in sorted runs, made by replacement selection (a heap that
// writes its smallest entry to the current run as each new one comes, and keeps an entry that
// sorts before the last one written for the next run). The checker's problems come nearly in
// order (only an element's own problems, found at its end, sort before what was found inside
// it), so the runs are long and few. Draining merges them, kFanIn at a time, with a small buffer
// for each.
//
// A temporary file that cannot be made or written costs memory, never a problem: what could not
// be written stays in memory, as the tail of its run or in the heap.
#include "wagemill/check/internal/problem_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace nexloS {
namespace check {
namespace internal {
namespace {

constexpr std::size_t kBudget = 256 * 1024;
constexpr std::size_t kWriteBlock = 64 * 1024;
constexpr std::size_t kReadBlock = 8 * 1024;
constexpr std::size_t kFanIn = 32;

thread_local nexloS::internal::QueueLimits t_limits{0, 0};  // SetQueueLimits

struct Entry {
  Problem problem;
  unsigned long long nSeq;
  unsigned nRun;
};

bool Before(const Entry& a, const Entry& b) {
  if (a.problem.nLine != b.problem.nLine) return a.problem.nLine < b.problem.nLine;
  if (a.problem.nColumn != b.problem.nColumn) return a.problem.nColumn < b.problem.nColumn;
  return a.nSeq < b.nSeq;
}

// For the heaps of the standard library, which put their greatest first: the entry that comes
// first is the greatest.
bool HeapAfter(const Entry& a, const Entry& b) {
  if (a.nRun != b.nRun) return a.nRun > b.nRun;
  return Before(b, a);
}

std::size_t Heap(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }
std::size_t Cost(const Entry& e) {
  return sizeof(Entry) + Heap(e.problem.sPath) + Heap(e.problem.sMessage);
}

// An entry as it is written: this header, then the path and the message.
struct Header {
  std::int64_t nLine;
  std::int64_t nColumn;
  std::uint64_t nSeq;
  std::uint32_t nKind;
  std::uint32_t nPath;
  std::uint64_t nMessage;
};

int UnnamedTemporaryFile() {
  const char* szDir = std::getenv("TMPDIR");
  const std::string dir = szDir && *szDir ? szDir : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = dir + "/wagemill-problems.XXXXXX";
  fd = ::mkstemp(name.data());
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// A read of the temporary file that failed, with its errno.
struct ReadFailure {
  int err;
};

// A sorted run: bytes [nBegin, nEnd) of the file, then those that could not be written.
struct Run {
  off_t nBegin = 0;
  off_t nEnd = 0;
  std::string tail;
};

// Where the merge takes entries from, in order.
class Source {
 public:
  virtual ~Source() = default;
  virtual bool Next(Entry& rEntry) = 0;
};

class RunSource final : public Source {
 public:
  RunSource(int fd, Run run) : m_fd(fd), m_run(std::move(run)), m_nAt(m_run.nBegin) {}

  bool Next(Entry& rEntry) override {
    Header h;
    if (!Get(&h, sizeof h, true)) return false;
    rEntry.problem.eKind = static_cast<Problem::Kind>(h.nKind);
    rEntry.problem.nLine = static_cast<long>(h.nLine);
    rEntry.problem.nColumn = static_cast<long>(h.nColumn);
    rEntry.nSeq = h.nSeq;
    rEntry.nRun = 0;
    rEntry.problem.sPath.resize(h.nPath);
    rEntry.problem.sMessage.resize(static_cast<std::size_t>(h.nMessage));
    Get(rEntry.problem.sPath.data(), h.nPath, false);
    Get(rEntry.problem.sMessage.data(), static_cast<std::size_t>(h.nMessage), false);
    return true;
  }

 private:
  // Copies n bytes from the run; false only when bAtEnd allows the run to end here.
  bool Get(void* pTo, std::size_t n, bool bAtEnd) {
    auto* to = static_cast<char*>(pTo);
    while (n > 0) {
      if (m_nUsed == m_buffer.size() && !Refill()) {
        if (bAtEnd) return false;
        throw ReadFailure{EIO};  // the run ends within an entry: the file was cut short
      }
      bAtEnd = false;
      const std::size_t k = std::min(n, m_buffer.size() - m_nUsed);
      std::memcpy(to, m_buffer.data() + m_nUsed, k);
      m_nUsed += k;
      to += k;
      n -= k;
    }
    return true;
  }

  bool Refill() {
    m_nUsed = 0;
    if (m_nAt < m_run.nEnd) {
      m_buffer.resize(
          static_cast<std::size_t>(std::min<off_t>(m_run.nEnd - m_nAt, off_t{kReadBlock})));
      for (std::size_t nDone = 0; nDone < m_buffer.size();) {
        const ssize_t n = ::pread(m_fd, m_buffer.data() + nDone, m_buffer.size() - nDone,
                                  m_nAt + static_cast<off_t>(nDone));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ReadFailure{n < 0 ? errno : EIO};
        nDone += static_cast<std::size_t>(n);
      }
      m_nAt += static_cast<off_t>(m_buffer.size());
      return true;
    }
    m_buffer = std::move(m_run.tail);
    m_run.tail.clear();
    return !m_buffer.empty();
  }

  int m_fd;
  Run m_run;
  off_t m_nAt;
  std::string m_buffer;
  std::size_t m_nUsed = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::vector<Entry> entries) : m_entries(std::move(entries)) {}
  bool Next(Entry& rEntry) override {
    if (m_nNext == m_entries.size()) return false;
    rEntry = std::move(m_entries[m_nNext++]);
    return true;
  }

 private:
  std::vector<Entry> m_entries;
  std::size_t m_nNext = 0;
};

}  // namespace

struct ProblemQueue::State {
  explicit State(bool bSpill)
      : nBudget(t_limits.nBudget ? t_limits.nBudget : kBudget),
        nFanIn(t_limits.nFanIn ? std::max<std::size_t>(t_limits.nFanIn, 2) : kFanIn),
        bCanSpill(bSpill) {}
  ~State() {
    if (fd >= 0) ::close(fd);
  }

  const std::size_t nBudget;
  const std::size_t nFanIn;
  bool bCanSpill;
  bool bSpilling = false;  // entries is a heap and runs are being written
  std::vector<Entry> entries;
  std::size_t nBytes = 0;  // that entries take
  unsigned nRun = 0;       // the run being written
  bool bLast = false;      // whether last holds the last entry written to it
  Entry last{};
  int fd = -1;
  bool bBroken = false;  // a write failed: nothing more is written
  off_t nFileEnd = 0;
  Run current;
  std::string buffer;  // of the current run, not yet written
  std::vector<Run> runs;

  void Write() {
    if (bBroken || buffer.empty()) return;
    std::size_t nDone = 0;
    while (nDone < buffer.size()) {
      const ssize_t n = ::pwrite(fd, buffer.data() + nDone, buffer.size() - nDone,
                                 nFileEnd + static_cast<off_t>(nDone));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        bBroken = true;
        break;
      }
      nDone += static_cast<std::size_t>(n);
    }
    nFileEnd += static_cast<off_t>(nDone);
    current.nEnd = nFileEnd;
    buffer.erase(0, nDone);
  }

  void Append(const Entry& e) {
    const Header h{e.problem.nLine,
                   e.problem.nColumn,
                   e.nSeq,
                   static_cast<std::uint32_t>(e.problem.eKind),
                   static_cast<std::uint32_t>(e.problem.sPath.size()),
                   e.problem.sMessage.size()};
    buffer.append(reinterpret_cast<const char*>(&h), sizeof h);
    buffer.append(e.problem.sPath);
    buffer.append(e.problem.sMessage);
    if (buffer.size() >= kWriteBlock) Write();
  }

  void OpenRun() {
    current = Run{nFileEnd, nFileEnd, {}};
    bLast = false;
  }
  void CloseRun() {
    Write();
    current.tail = std::move(buffer);
    buffer.clear();
    runs.push_back(std::move(current));
    OpenRun();
  }

  void StartSpilling() {
    fd = UnnamedTemporaryFile();
    if (fd < 0) {
      bCanSpill = false;
      return;
    }
    for (Entry& e : entries) e.nRun = 0;
    std::make_heap(entries.begin(), entries.end(), HeapAfter);
    bSpilling = true;
    nRun = 0;
    OpenRun();
  }

  // Writes the smallest entry of the heap to its run.
  void PopToRun() {
    std::pop_heap(entries.begin(), entries.end(), HeapAfter);
    Entry e = std::move(entries.back());
    entries.pop_back();
    nBytes -= Cost(e);
    if (e.nRun != nRun) {
      CloseRun();
      nRun = e.nRun;
    }
    Append(e);
    last = std::move(e);
    bLast = true;
  }

  void Add(Entry&& e) {
    nBytes += Cost(e);
    if (!bSpilling) {
      entries.push_back(std::move(e));
      if (nBytes > nBudget && bCanSpill) StartSpilling();
      if (!bSpilling) return;
    } else {
      e.nRun = bLast && Before(e, last) ? nRun + 1 : nRun;
      entries.push_back(std::move(e));
      std::push_heap(entries.begin(), entries.end(), HeapAfter);
    }
    while (nBytes > nBudget && !entries.empty() && !bBroken) PopToRun();
  }

  // Merges the sources into rTo (a run being written) or, without it, into rSink.
  void Merge(std::vector<std::unique_ptr<Source>>& sources, ProblemSink* pSink,
             unsigned long long* pCount) {
    struct Head {
      Entry entry;
      std::size_t nSource;
    };
    const auto after = [](const Head& a, const Head& b) { return Before(b.entry, a.entry); };
    std::vector<Head> heads;
    for (std::size_t k = 0; k < sources.size(); ++k) {
      Head h{Entry{}, k};
      if (sources[k]->Next(h.entry)) heads.push_back(std::move(h));
    }
    std::make_heap(heads.begin(), heads.end(), after);
    while (!heads.empty()) {
      std::pop_heap(heads.begin(), heads.end(), after);
      Head& h = heads.back();
      if (pSink) {
        pSink->Found(h.entry.problem);
        ++*pCount;
      } else {
        Append(h.entry);
      }
      if (sources[h.nSource]->Next(h.entry)) {
        std::push_heap(heads.begin(), heads.end(), after);
      } else {
        heads.pop_back();
      }
    }
  }
};

ProblemQueue::ProblemQueue(bool bSpill) : m_state(new State(bSpill)) {}
ProblemQueue::~ProblemQueue() = default;

void ProblemQueue::Add(Problem&& rProblem, unsigned long long nSeq) {
  m_state->Add(Entry{std::move(rProblem), nSeq, 0});
}

bool ProblemQueue::Drain(ProblemSink& rSink, unsigned long long* pCount, std::string* pReason) {
  State& s = *m_state;
  *pCount = 0;
  if (!s.bSpilling) {
    std::sort(s.entries.begin(), s.entries.end(), Before);
    for (const Entry& e : s.entries) {
      rSink.Found(e.problem);
      ++*pCount;
    }
    s.entries.clear();
    return true;
  }
  while (!s.entries.empty() && !s.bBroken) s.PopToRun();
  s.CloseRun();
  std::vector<std::unique_ptr<Source>> sources;
  try {
    // Fewer runs at a time, fewer buffers: the runs are merged into longer ones until few are
    // left. A merge whose writing fails keeps the rest in memory and ends the merging.
    while (s.runs.size() > s.nFanIn && !s.bBroken) {
      const auto nFanIn = static_cast<std::ptrdiff_t>(s.nFanIn);
      std::vector<Run> rest(std::make_move_iterator(s.runs.begin() + nFanIn),
                            std::make_move_iterator(s.runs.end()));
      for (std::size_t k = 0; k < s.nFanIn; ++k)
        sources.emplace_back(new RunSource(s.fd, std::move(s.runs[k])));
      s.runs = std::move(rest);
      s.OpenRun();
      s.Merge(sources, nullptr, nullptr);
      sources.clear();
      s.CloseRun();
      // The merged run is the last, after the ones still to merge: runs hold disjoint entries,
      // so their order does not matter to a merge.
    }
    for (Run& run : s.runs) sources.emplace_back(new RunSource(s.fd, std::move(run)));
    s.runs.clear();
    std::sort(s.entries.begin(), s.entries.end(), Before);
    sources.emplace_back(new MemorySource(std::move(s.entries)));
    s.entries.clear();
    s.Merge(sources, &rSink, pCount);
  } catch (const ReadFailure& e) {
    *pReason = std::strerror(e.err);
    return false;
  }
  return true;
}

}  // namespace internal
}  // namespace check

namespace internal {

QueueLimits SetQueueLimits(QueueLimits limits) noexcept {
  return std::exchange(check::internal::t_limits, limits);
}

}  // namespace internal
}  // namespace nexloS
