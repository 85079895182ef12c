// The wagemill command: check, summarise, sample, format and transform payroll XML files.
// It uses the library's public API only. Exit codes: 0 success, 1 a problem found in a file
// (check, info), 2 a file that cannot be read or parsed, a failed write, or a wrong command
// line. "-" as a file to read is standard input, as -o OUT standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wagemill/wagemill.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef WAGEMILL_VERSION
// Used when the build defines no version. A definition from the build must be a string literal,
// because --version hands it to a %s.
#define WAGEMILL_VERSION "unknown"
#endif

namespace {

using nexloS::CString;
namespace check = nexloS::check;

// The three statuses are ordered by gravity, and RunCheck relies on it: over several files it
// returns the largest code, so one unreadable file (2) outweighs a file with problems (1), and
// that one outweighs files without (0).
constexpr int kOk = 0;
constexpr int kFound = 1;
constexpr int kFailed = 2;

// Written by hand, unlike the vocabulary lists in the help of check, so a command added to
// kCommands needs its own line here.
const char kUsage[] =
    "Usage: wagemill COMMAND [OPTION]... [ARG]...\n"
    "Check, summarise, sample, format and transform W2Batch and PayrollFormInfo files.\n"
    "\n"
    "Commands:\n"
    "  check FILE...       report every problem of the files against their vocabulary\n"
    "  info FILE           summarise a file through the typed classes\n"
    "  sample VOCABULARY   write a valid sample document (w2batch or payroll)\n"
    "  format FILE         write the file unprefixed and indented\n"
    "  transform FILE XSL  apply an XSLT stylesheet\n"
    "\n"
    "A FILE of - is standard input; -o - writes standard output.\n"
    "\n"
    "  --help     show this help, or with a command that command's help\n"
    "  --version  show the version\n";

// A failed write to standard output, with the system's reason.
struct WriteFailure {
  std::string sReason;
};

// Standard output, written with write(2) so that each failure is seen with its own errno: stdio
// reports a full disk only at a flush nobody checks, and its errno may by then be stale.
class Output {
 public:
  // Small texts gather in the buffer until the next one would bring it to kBlock. With 60000 bytes
  // held, a text of 6000 makes 66000, not below 65536: the 60000 are written first, then the 6000
  // directly. Flushing before the direct write is what keeps the output in order.
  void Put(std::string_view s) {
    if (m_buffer.size() + s.size() < kBlock) {
      m_buffer.append(s);
      return;
    }
    // A large text (a formatted document) is written as it stands, never copied.
    Flush();
    // The view goes to write(2) itself, so it has to stay valid just for this call.
    WriteAll(s);
  }
  // The attribute lets the compiler check the arguments against the format. It counts from 2
  // because the hidden object pointer is argument 1.
  [[gnu::format(printf, 2, 3)]] void Printf(const char* szFormat, ...) {
    char line[512];
    va_list args;
    va_start(args, szFormat);
    const int n = std::vsnprintf(line, sizeof line, szFormat, args);
    va_end(args);
    if (n < 0) throw WriteFailure{std::strerror(errno)};
    // vsnprintf returns the length the whole text needs, without the terminating zero, even when
    // it had to cut the text. A result of 511 therefore still fits the 512 bytes of line, while
    // 512 does not.
    const auto size = static_cast<std::size_t>(n);
    if (size < sizeof line) return Put(std::string_view(line, size));
    std::string big(size + 1, '\0');
    // The first vsnprintf has used up the argument list, so it must be started anew for the second
    // pass.
    va_start(args, szFormat);
    std::vsnprintf(big.data(), big.size(), szFormat, args);
    va_end(args);
    // The extra character made room for the terminating zero, which must not reach the output.
    big.pop_back();
    Put(big);
  }
  // The object has no destructor that writes, so whatever is still buffered reaches standard
  // output just through a call of this; for a command that returns normally, Finished makes it.
  void Flush() {
    // The text is taken out before it is written: if WriteAll throws, the buffer is already empty
    // and a later Flush does not send the same bytes a second time.
    const std::string pending = std::move(m_buffer);
    m_buffer.clear();
    WriteAll(pending);
  }

 private:
  // A short write is followed by another for the rest, which gives the reason if it fails too.
  static void WriteAll(std::string_view s) {
    while (!s.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size());
      // A signal interrupted the call before anything was written, so the same bytes are tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 for a non-empty text sets no errno, hence the fixed reason. Treating it as a
      // failure also keeps the loop from running forever.
      if (n <= 0) throw WriteFailure{n < 0 ? std::strerror(errno) : "Nothing could be written"};
      s.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // 65536 bytes: the size at which gathered text is written out.
  static constexpr std::size_t kBlock = 1 << 16;
  std::string m_buffer;
};

// Shared by the commands and without a lock of its own. While check runs several threads, they
// reach it through Reports, whose callers hold the lock.
Output g_out;

// The failure of a load, told apart from what the typed classes throw afterwards.
struct LoadFailure {
  std::string sMessage;
};

// An unnamed temporary file in $TMPDIR (else /tmp), read and written; -1 with errno on failure.
int UnnamedTemporaryFile() {
  const char* szDir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::string dir = szDir && *szDir ? szDir : "/tmp";
  // With O_TMPFILE, open takes the directory and creates a file in it that has no name. Not every
  // file system supports this, hence the second way below.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = dir + "/wagemill-stdin.XXXXXX";
  // mkstemp replaces the six X in place, so it needs a writable string, and the name it leaves
  // there is the one to unlink.
  fd = ::mkstemp(name.data());
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// The path the library reads for an operand: "-" is standard input, read in place when it is a
// regular file at its start, else copied to an unnamed temporary file (the reader refuses pipes
// and terminals, and a file is read in every encoding it takes). The copy lives until the exit.
std::string InputPath(const std::string& sOperand) {
  // Standard input can be consumed once, and the workers of check may ask for it at the same
  // moment. The lock lets the first caller do the copy while the others wait, and the kept path
  // then serves each later call, so "-" may be given more than once.
  static std::mutex lock;
  static std::string sPath;
  if (sOperand != "-") return sOperand;
  std::lock_guard<std::mutex> hold(lock);
  if (!sPath.empty()) return sPath;
  // The error number comes in as an argument, read before the string building here could change
  // errno.
  const auto fail = [](int err) { return LoadFailure{"-: " + std::string(std::strerror(err))}; };
  struct stat st;
  if (::fstat(STDIN_FILENO, &st) != 0) throw fail(errno);
  // The offset matters: opening the path under /proc/self/fd starts a regular file again at its
  // first byte. If part of the input was already consumed, that would bring it back, so such a
  // file is copied from where it stands.
  if (S_ISREG(st.st_mode) && ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0)
    return sPath = "/proc/self/fd/" + std::to_string(STDIN_FILENO);
  const int fd = UnnamedTemporaryFile();
  if (fd < 0) throw fail(errno);
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail(errno);
    if (n == 0) break;
    for (ssize_t nDone = 0; nDone < n;) {
      // write may take less than it was given, so the rest of the block is offered again until
      // nDone reaches n.
      const ssize_t w = ::write(fd, buffer.data() + nDone, static_cast<std::size_t>(n - nDone));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw fail(w < 0 ? errno : EIO);
      nDone += w;
    }
  }
  // The descriptor stays open on purpose, since the path works while it is open. Its own offset is
  // at the end after the copy, but opening the path gives a new offset at 0.
  return sPath = "/proc/self/fd/" + std::to_string(fd);
}

// Reasons about the file itself name the path read; for standard input that is "-".
std::string Shown(std::string sReason, const std::string& sOperand) {
  if (sOperand != "-") return sReason;
  const std::string sPath = "'" + InputPath(sOperand) + "'";
  for (std::size_t at; (at = sReason.find(sPath)) != std::string::npos;)
    sReason.replace(at, sPath.size(), "'-'");
  return sReason;
}

// An empty name means that no -o was given. format and transform use this; sample insists on -o
// and does not.
bool IsStandardOutput(const std::string& sOut) { return sOut.empty() || sOut == "-"; }

// pRun gets the arguments after the command's name and returns the exit status. It reports a wrong
// command line by throwing std::runtime_error, which Run prints together with a hint at --help.
struct Command {
  const char* szName;
  const char* szHelp;
  int (*pRun)(std::vector<std::string>& args);
};

// A small command line: options (with their values) taken out, the operands left.
class Args {
 public:
  explicit Args(std::vector<std::string> args) : m_args(std::move(args)) {}

  // The value of "--name VALUE" or "--name=VALUE" (or "-n VALUE"); false when absent.
  bool Value(const char* szName, std::string& rValue) {
    const std::string prefix = std::string(szName) + "=";
    for (std::size_t k = 0; k < m_args.size(); ++k) {
      // What follows "--" is operands, even when it looks like this option.
      if (m_args[k] == "--") break;
      if (m_args[k].compare(0, prefix.size(), prefix) == 0) {
        rValue = m_args[k].substr(prefix.size());
        m_args.erase(m_args.begin() + static_cast<long>(k));
        return true;
      }
      if (m_args[k] == szName) {
        if (k + 1 >= m_args.size())
          throw std::runtime_error(std::string(szName) + " needs a value");
        // The next argument is the value whatever it looks like, so "-o -" works.
        rValue = m_args[k + 1];
        m_args.erase(m_args.begin() + static_cast<long>(k),
                     m_args.begin() + static_cast<long>(k) + 2);
        return true;
      }
    }
    return false;
  }
  // The operands; an unknown option is an error.
  std::vector<std::string> Operands() {
    // A lone "-" is an operand, since it names standard input. After the first "--" everything is
    // an operand, so "-- -x.xml" names the file -x.xml; a second "--" would be one as well.
    std::vector<std::string> out;
    bool bOptions = true;
    for (const std::string& a : m_args) {
      if (bOptions && a == "--") {
        bOptions = false;
      } else if (bOptions && a.size() > 1 && a[0] == '-') {
        throw std::runtime_error("unknown option '" + a + "'");
      } else {
        out.push_back(a);
      }
    }
    return out;
  }

 private:
  std::vector<std::string> m_args;
};

// Reads a whole decimal number within nMin and nMax, both included, or throws a message that names
// the option.
long Number(const std::string& sText, const char* szWhat, long nMin, long nMax) {
  char* end = nullptr;
  // strtol sets errno when the value overflows but does not clear it on success, so an old value
  // would be mistaken for an overflow.
  errno = 0;
  const long n = std::strtol(sText.c_str(), &end, 10);
  // The empty text needs its own test: strtol stops at its start, where *end is already the
  // terminating zero, and returns 0. A text such as "12x" is caught by *end, which is then 'x'.
  if (sText.empty() || *end || errno || n < nMin || n > nMax)
    throw std::runtime_error(std::string(szWhat) + " must be a number from " +
                             std::to_string(nMin) + " to " + std::to_string(nMax) + ", not '" +
                             sText + "'");
  return n;
}

// --- check ---------------------------------------------------------------------------------

// Every vocabulary of the library by its name on the command line, in the list's order.
struct VocabularyCommand {
  const char* szCommand;
  check::Vocabulary eVocabulary;
};
// Each entry of vocabularies.def becomes one row through this macro: name is pasted behind k to
// give the enumerator, command is the word on the command line, and the other parameters are
// ignored here. A new entry thus reaches --as and its help without a change in this table.
constexpr VocabularyCommand kVocabularyCommands[] = {
#define WAGEMILL_DESCRIPTOR(name, cpp_namespace, uri, root, folder, header, schema, table, \
                            command)                                                       \
  {command, check::Vocabulary::k##name},
#include <wagemill/vocabularies.def>
#undef WAGEMILL_DESCRIPTOR
};

// The names joined: "w2batch|payroll" with "|" and "|", "w2batch or payroll" (or "a, b or c")
// with ", " and " or ".
std::string VocabularyCommands(const char* szBetween, const char* szLast) {
  std::string out;
  const std::size_t n = std::size(kVocabularyCommands);
  for (std::size_t k = 0; k < n; ++k)
    out.append(k == 0 ? "" : k + 1 == n ? szLast : szBetween) += kVocabularyCommands[k].szCommand;
  return out;
}

// The string is static within the function, so it is built at the first call, which the
// initialisation of kCommands makes, and the pointer kept there stays valid.
const std::string& CheckHelp() {
  static const std::string help =
      "Usage: wagemill check [-j N] [--as " + VocabularyCommands("|", "|") +
      "] FILE...\n"
      "Check each file against its vocabulary (chosen by the root element's namespace): the\n"
      "schema, and what the typed classes would read differently. Prints FILE:LINE:COLUMN: PATH:\n"
      "MESSAGE for each problem. A FILE of - is standard input.\n"
      "\n"
      "  -j N          check N files at a time (default 1)\n"
      "  --as VOCAB    check against " +
      VocabularyCommands(", ", " or ") +
      " whatever the root says\n"
      "\n"
      "Exit status: 0 all files clean, 1 a problem found, 2 a file cannot be read or parsed\n"
      "or the output cannot be written.\n";
  return help;
}

// 8 MiB: smaller files show no progress.
constexpr unsigned long long kProgressFrom = 8ull << 20;

// One per file, while the lock is shared by all the workers. nShown is the percentage now on the
// terminal, or -1 when no progress line stands there.
struct Progress {
  std::mutex* pLock;
  const std::string* pFile;
  int nShown = -1;
};

void ShowProgress(void* pContext, unsigned long long nRead, unsigned long long nSize) {
  auto* p = static_cast<Progress*>(pContext);
  // This also keeps a size of 0 away from the division below.
  if (nSize < kProgressFrom) return;
  const int nPercent = static_cast<int>(nRead * 100 / nSize);
  // Drawing again just when the whole percentage changes bounds the work: a callback at 75.2%
  // after one at 75.0% returns before it takes the lock.
  if (nPercent == p->nShown) return;
  p->nShown = nPercent;
  std::lock_guard<std::mutex> hold(*p->pLock);
  // The carriage return and the escape sequence erase the line before it is drawn again, so a
  // shorter text leaves no remains of a longer one.
  std::fprintf(stderr, "\r\033[Kchecking %s: %d%%", p->pFile->c_str(), nPercent);
  std::fflush(stderr);
}

// The files' reports, written to standard output in the order of the files: the report of the
// first file not yet written goes straight out, and each one that comes before its turn waits,
// in memory up to kWaitingBudget bytes in all and beyond that in an unnamed temporary file (or
// in memory where none can be made or written). Every member is called with the lock held.
class Reports {
 public:
  explicit Reports(std::size_t nFiles) : m_waiting(nFiles), m_done(nFiles, false) {}
  ~Reports() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Reports(const Reports&) = delete;
  Reports& operator=(const Reports&) = delete;

  // Text for the file whose turn it is goes straight out; for a later file it is queued behind
  // what that file already has. With 1000000 bytes waiting, a block of 65536 would make 1065536,
  // more than the budget of 1048576, so Spill puts that block in the file.
  void Add(std::size_t k, std::string_view s) {
    if (k == m_nNext) return Print(s);
    std::vector<Piece>& waiting = m_waiting[k];
    if (m_nInMemory + s.size() > kWaitingBudget && Spill(s, waiting)) return;
    // Text may join the last piece when that one is in memory. After a piece in the file a new one
    // must start, or the text would come out before its turn.
    if (!waiting.empty() && waiting.back().nSize == 0) {
      waiting.back().text.append(s);
    } else {
      waiting.push_back(Piece{std::string(s), 0, 0});
    }
    m_nInMemory += s.size();
  }

  // File k's report is complete: it and those waiting after it go out, up to the first one not
  // complete, whose report from now on goes straight out.
  void Done(std::size_t k) {
    m_done[k] = true;
    while (m_nNext < m_done.size() && m_done[m_nNext]) {
      if (++m_nNext == m_done.size()) break;
      for (Piece& piece : m_waiting[m_nNext]) {
        if (piece.nSize == 0) {
          Print(piece.text);
          m_nInMemory -= piece.text.size();
        } else {
          PrintFromFile(piece.nAt, piece.nSize);
        }
      }
      // Swapping with an empty vector frees the memory at once, which clear() would not promise.
      std::vector<Piece>().swap(m_waiting[m_nNext]);
    }
  }

  // Whether a write to standard output failed; *pFailure is then the first failure.
  bool Failed(WriteFailure* pFailure) const {
    if (m_bFailed && pFailure) *pFailure = m_failure;
    return m_bFailed;
  }

 private:
  static constexpr std::size_t kWaitingBudget = 1 << 20;

  // Text of a waiting report: in memory (nSize 0), or nSize bytes of the file at nAt.
  struct Piece {
    // nSize is the mark that tells the two kinds apart, so a piece held in memory keeps it at 0
    // and its length is that of text.
    std::string text;
    off_t nAt;
    std::size_t nSize;
  };

  // A failure is recorded and not thrown on, because this runs in worker threads, where an
  // exception that nobody catches ends the program. After the first failure nothing more is
  // written; RunCheck throws the recorded one once the threads are joined.
  void Print(std::string_view s) {
    if (m_bFailed) return;
    try {
      g_out.Put(s);
    } catch (const WriteFailure& e) {
      m_bFailed = true;
      m_failure = e;
    }
  }

  // Appends s to the temporary file and queues a piece for it. False means that nothing was queued
  // and the caller has to keep the text in memory.
  bool Spill(std::string_view s, std::vector<Piece>& rWaiting) {
    if (m_bNoFile) return false;
    // The file is made at the first need, so a run whose waiting reports stay within the budget
    // creates none.
    if (m_fd < 0 && (m_fd = UnnamedTemporaryFile()) < 0) {
      m_bNoFile = true;
      return false;
    }
    for (std::size_t nDone = 0; nDone < s.size();) {
      const ssize_t n = ::pwrite(m_fd, s.data() + nDone, s.size() - nDone,
                                 m_nFileEnd + static_cast<off_t>(nDone));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // No further text is spilled from here on, but m_fd stays open: pieces written earlier are
        // still read back from it.
        m_bNoFile = true;  // what was written of s is left unused
        return false;
      }
      nDone += static_cast<std::size_t>(n);
    }
    rWaiting.push_back(Piece{std::string(), m_nFileEnd, s.size()});
    // The end moves forward once the whole text is written, so a piece never covers a half-written
    // text. Space of pieces already printed is not used again.
    m_nFileEnd += static_cast<off_t>(s.size());
    return true;
  }

  // Reads back in blocks of at most 65536 bytes, so a large report does not return to memory as a
  // whole. pread takes its position as an argument, so it does not depend on the descriptor's
  // offset.
  void PrintFromFile(off_t nAt, std::size_t nSize) {
    std::string buffer(std::min<std::size_t>(nSize, 1 << 16), '\0');
    while (nSize > 0 && !m_bFailed) {
      const ssize_t n = ::pread(m_fd, buffer.data(), std::min(nSize, buffer.size()), nAt);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The waiting text is lost: say so where it would have stood.
        const int err = n < 0 ? errno : EIO;
        Print(std::string("wagemill check: the report cannot be read back: ") + std::strerror(err) +
              "\n");
        return;
      }
      Print(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      nAt += n;
      nSize -= static_cast<std::size_t>(n);
    }
  }

  std::vector<std::vector<Piece>> m_waiting;
  std::vector<bool> m_done;
  std::size_t m_nNext = 0;  // the first file whose report is not all written
  std::size_t m_nInMemory = 0;
  int m_fd = -1;
  bool m_bNoFile = false;
  off_t m_nFileEnd = 0;
  bool m_bFailed = false;
  WriteFailure m_failure;
};

// One file's problems, as lines of its report, handed to the reports in blocks.
class ReportSink final : public check::ProblemSink {
 public:
  ReportSink(Reports& rReports, std::size_t k, const std::string& sFile, std::mutex& rLock,
             Progress& rProgress)
      : m_reports(rReports), m_k(k), m_sFile(sFile), m_lock(rLock), m_progress(rProgress) {}

  // Collects lines without the lock, which Flush takes when a block is full. That lock is not
  // recursive, so neither this nor Add nor Flush may be called by a thread that already holds it.
  void Found(const check::Problem& p) override {
    // A problem with the file as a whole has no position, so the line has neither numbers nor a
    // path.
    if (p.eKind == check::Problem::kFile) {
      m_buffer += m_sFile + ": " + Shown(p.sMessage, m_sFile) + "\n";
    } else {
      m_buffer += m_sFile + ":" + std::to_string(p.nLine) + ":" + std::to_string(p.nColumn) + ": ";
      if (!p.sPath.empty() && p.eKind != check::Problem::kParse) m_buffer += p.sPath + ": ";
      m_buffer += Shown(p.sMessage, m_sFile) + "\n";
    }
    if (m_buffer.size() >= kBlock) Flush();
  }

  // The text follows the problems already gathered and is handed on at once.
  void Add(const std::string& s) {
    m_buffer += s;
    Flush();
  }

  // Hands on what is gathered, and clears the progress line first.
  void Flush() {
    std::lock_guard<std::mutex> hold(m_lock);
    // A terminal may show both streams, so the progress line is erased before report text can land
    // on it. Setting nShown to -1 makes the next percentage count as new, and it is drawn again.
    if (m_progress.nShown >= 0) {
      std::fprintf(stderr, "\r\033[K");
      m_progress.nShown = -1;
    }
    if (!m_buffer.empty()) m_reports.Add(m_k, m_buffer);
    m_buffer.clear();
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  Reports& m_reports;
  const std::size_t m_k;
  const std::string& m_sFile;
  std::mutex& m_lock;
  Progress& m_progress;
  std::string m_buffer;
};

// Each worker takes the next file number, checks that file through its own sink, stores its code
// and tells the reports that it is done. The order of the output does not depend on which worker
// ends first, since Reports restores the order of the command line.
int RunCheck(std::vector<std::string>& argv) {
  Args args(argv);
  std::string sJobs = "1";
  args.Value("-j", sJobs);
  const long nJobs = Number(sJobs, "-j", 1, 256);
  std::string sAs;
  // kAuto leaves the choice to the root's namespace. Below it also serves as the mark that no name
  // matched, since it is not a word --as accepts.
  check::Vocabulary eAs = check::Vocabulary::kAuto;
  if (args.Value("--as", sAs)) {
    for (const VocabularyCommand& v : kVocabularyCommands)
      if (sAs == v.szCommand) eAs = v.eVocabulary;
    if (eAs == check::Vocabulary::kAuto)
      throw std::runtime_error("--as takes " + VocabularyCommands(", ", " or ") + ", not '" + sAs +
                               "'");
  }
  const std::vector<std::string> files = args.Operands();
  if (files.empty()) throw std::runtime_error("check needs at least one FILE");
  // Each worker writes just the element of its own file, so this needs no lock, and it is read
  // after the join.
  std::vector<int> codes(files.size(), kOk);
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  Reports reports(files.size());
  const bool bTerminal = ::isatty(STDERR_FILENO) == 1;
  const auto failed = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return reports.Failed(nullptr);
  };
  const auto work = [&] {
    // The failure test comes first, so that after a failed write no further file is taken. next++
    // on the atomic gives each number to one worker; a number past the end ends the loop.
    for (std::size_t k; !failed() && (k = next++) < files.size();) {
      Progress progress{&lock, &files[k]};
      ReportSink sink(reports, k, files[k], lock, progress);
      try {
        const check::CheckSummary summary = check::CheckFile(
            InputPath(files[k]), eAs, sink, bTerminal ? &ShowProgress : nullptr, &progress);
        codes[k] = !summary.bReadable ? kFailed : summary.nProblems == 0 ? kOk : kFound;
        // Hands on the last part of the block and erases the progress line. It has to come before
        // Done, which lets the next file's report go out, and before the lock is taken below, as
        // Flush takes it itself.
        sink.Flush();
      } catch (const LoadFailure& e) {
        // Standard input could not be copied. The reason becomes this file's report, in its turn,
        // and the other files are still checked.
        sink.Add(e.sMessage + "\n");
        codes[k] = kFailed;
      }
      std::lock_guard<std::mutex> hold(lock);
      reports.Done(k);
    }
  };
  std::vector<std::thread> threads;
  // This thread works too, so the count starts at 1: -j 8 with three files starts two threads, and
  // with one file none.
  for (long t = 1; t < std::min<long>(nJobs, static_cast<long>(files.size())); ++t)
    threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  WriteFailure failure;
  if (reports.Failed(&failure)) throw failure;
  // There is at least one file, so the range is not empty and the result can be dereferenced.
  return *std::max_element(codes.begin(), codes.end());
}

// --- info ----------------------------------------------------------------------------------

const char kInfoHelp[] =
    "Usage: wagemill info FILE\n"
    "Summarise the file through the typed classes: for W2Batch the version, EIN, tax period\n"
    "end, kind of payer and member count; for PayrollFormInfo the form, the company's name and\n"
    "EIN, the employee count and the federal totals summed over the employees beside the\n"
    "company's own. A FILE of - is standard input.\n"
    "\n"
    "Exit status: 0 success, 1 the typed classes cannot read the file, 2 it cannot be parsed\n"
    "or the output cannot be written.\n";

// The document returned is parsed; any failure of the load leaves as LoadFailure with the operand
// as the user wrote it in front.
nexloS::IXMLDOMDocumentPtr LoadOrFail(const std::string& sFile) {
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  if (!doc) throw std::bad_alloc();
  if (!doc->load(InputPath(sFile)))
    throw LoadFailure{sFile + ": " + Shown(doc->parseError()->reason(), sFile)};
  return doc;
}

// Sums of one side of the comparison in info. Add is called for each FederalTotals element, so
// several of them under one employee or the company all count.
struct Federal {
  double gross = 0, net = 0, withholding = 0, social_security = 0, medicare = 0, futa = 0;
  void Add(PFORMINFO::CFederalTotalsType t) {
    gross += static_cast<double>(t.GetGrossPay());
    net += static_cast<double>(t.GetNetPay());
    withholding += static_cast<double>(t.GetFederalWithholding());
    social_security += static_cast<double>(t.GetSocialSecurityLiability());
    medicare += static_cast<double>(t.GetMedicareLiability());
    futa += static_cast<double>(t.GetFUTALiability());
  }
};

// The typed getters may throw on a document that lacks what they read. The lines printed up to
// that point stay in g_out, and RunInfo writes them before its message.
void InfoW2Batch(nexloS::IXMLDOMDocumentPtr doc) {
  W2BATCH::CW2BatchType batch(doc);
  W2BATCH::CW3FormType form = batch.GetW3Form();
  g_out.Printf("vocabulary       W2Batch\n");
  // The temporary CString lives until the end of the whole call, so the pointer it gives is valid
  // while Printf formats.
  g_out.Printf("version          %s\n", CString(batch.GetVersion()).c_str());
  g_out.Printf("EIN              %s\n", CString(form.GetEIN()).c_str());
  g_out.Printf("tax period end   %s\n", CString(form.GetTaxPeriodEnd()).c_str());
  g_out.Printf("kind of payer    %s\n", CString(form.GetKindOfPayer()).c_str());
  g_out.Printf("members          %d\n", batch.GetW2MemberCount());
}

void InfoPayroll(nexloS::IXMLDOMDocumentPtr doc) {
  PFORMINFO::CPayrollFormInfoType root(doc);
  PFORMINFO::CFormInfoType form = root.GetFormInfo();
  PFORMINFO::CCompanyInfoType company = root.GetCompanyInfo();
  Federal employees, own;
  const int nEmployees = root.GetEmployeeInfoCount();
  for (int i = 0; i < nEmployees; ++i) {
    PFORMINFO::CEmployeeInfoType e = root.GetEmployeeInfoAt(i);
    for (int k = 0; k < e.GetFederalTotalsCount(); ++k) employees.Add(e.GetFederalTotalsAt(k));
  }
  for (int k = 0; k < company.GetFederalTotalsCount(); ++k) own.Add(company.GetFederalTotalsAt(k));
  g_out.Printf("vocabulary       PayrollFormInfo\n");
  g_out.Printf("form             %s, %s to %s\n", CString(form.GetFormID()).c_str(),
               CString(form.GetBeginDate()).c_str(), CString(form.GetEndDate()).c_str());
  g_out.Printf("company          %s, EIN %s\n", CString(company.GetCompanyName()).c_str(),
               CString(company.GetEmployerID()).c_str());
  g_out.Printf("employees        %d\n", nEmployees);
  g_out.Printf("federal totals   %16s %16s\n", "employees", "company");
  const auto row = [](const char* what, double a, double b) {
    // The sums are compared as whole cents, because adding doubles leaves tiny errors: 0.1 + 0.2
    // is not exactly 0.3, but both round to 30 cents and count as the same.
    const bool bSame = std::llround(a * 100) == std::llround(b * 100);
    g_out.Printf("  %-22s %16.2f %16.2f%s\n", what, a, b, bSame ? "" : "  differs");
  };
  row("gross pay", employees.gross, own.gross);
  row("net pay", employees.net, own.net);
  row("social security", employees.social_security, own.social_security);
  row("medicare", employees.medicare, own.medicare);
  row("federal withholding", employees.withholding, own.withholding);
  row("FUTA liability", employees.futa, own.futa);
}

// Unreadable input gives 2, while a document that parses but does not fit the typed classes gives
// 1; hence the separate handlers here instead of those in Run.
int RunInfo(std::vector<std::string>& argv) {
  Args args(argv);
  const std::vector<std::string> files = args.Operands();
  if (files.size() != 1) throw std::runtime_error("info needs one FILE");
  try {
    nexloS::IXMLDOMDocumentPtr doc = LoadOrFail(files[0]);
    nexloS::IXMLDOMElementPtr root = doc->documentElement();
    const CString ns = root->namespaceURI();
    // nodeName includes a prefix, so a root written with one fails this test even when its
    // namespace and local name are right. That case is told apart below by baseName.
    if (ns == W2BATCH::kNamespaceURI && root->nodeName() == W2BATCH::kRootElementName) {
      InfoW2Batch(doc);
    } else if (ns == PFORMINFO::kNamespaceURI && root->nodeName() == PFORMINFO::kRootElementName) {
      InfoPayroll(doc);
    } else {
      // format only drops a prefix: it helps a root of the right name and namespace written
      // with one, and changes nothing for any other; check says what is wrong with that.
      const CString local = root->baseName();
      const bool prefixed =
          (ns == W2BATCH::kNamespaceURI && local == W2BATCH::kRootElementName) ||
          (ns == PFORMINFO::kNamespaceURI && local == PFORMINFO::kRootElementName);
      // The output buffered so far goes first, so that the message on standard error follows it.
      g_out.Flush();
      std::fprintf(stderr,
                   "wagemill: %s: the root element %s is neither W2Batch's nor "
                   "PayrollFormInfo's (%s)\n",
                   files[0].c_str(), root->nodeName().c_str(),
                   prefixed ? "prefixed: try 'wagemill format'" : "try 'wagemill check'");
      return kFound;
    }
  } catch (const LoadFailure& e) {
    std::fprintf(stderr, "wagemill: %s\n", e.sMessage.c_str());
    return kFailed;
  } catch (const nexloS::CXmlException& e) {
    g_out.Flush();
    // Describe() says which child is missing and where, not only "Not found".
    std::fprintf(stderr, "wagemill: %s: %s (run 'wagemill check %s')\n", files[0].c_str(),
                 e.Describe().c_str(), files[0].c_str());
    return kFound;
  }
  return kOk;
}

// --- sample --------------------------------------------------------------------------------

const char kSampleHelp[] =
    "Usage: wagemill sample w2batch [--members N] [--seed S] -o FILE\n"
    "       wagemill sample payroll [--employees N] [--seed S] -o FILE\n"
    "Write a valid sample document through the typed classes to FILE, or with -o - to standard\n"
    "output; the same arguments always give the same file. Defaults: 10 members or employees,\n"
    "seed 1. A W2Batch holds at least one member.\n";

// Saves the finished document to sOut, or writes its text to standard output for "-".
template <class Doc, class Root>
void Write(Doc& rDoc, Root& rRoot, const std::string& sOut) {
  // A file is left to the library's Save. Standard output has no such call, so the document is
  // validated here first and nothing is written if that throws.
  if (sOut != "-") return rDoc.Save(sOut, rRoot);
  rDoc.Validate(rRoot);
  // The parent of the root element is the document node, so its text includes what stands before
  // the root.
  g_out.Put(rRoot.GetDOMNode()->parentNode()->xml());
}

// A small deterministic generator, the same on every platform.
class Random {
 public:
  // Unsigned arithmetic wraps by definition, so large seeds are no problem, and the added 1 makes
  // the state 1 for seed 0.
  explicit Random(unsigned long long seed) : m_state(seed * 6364136223846793005ull + 1) {}
  unsigned long Below(unsigned long n) {
    m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat after short periods, so the upper 31 bits of the 64
    // are used. The result lies from 0 to n - 1, and n must not be 0.
    return static_cast<unsigned long>((m_state >> 33) % n);
  }

 private:
  unsigned long long m_state;
};

// Draws once per digit, and leading zeros can occur. Adding, removing or moving a draw anywhere
// changes all the values drawn after it, and so the file a given seed produces.
std::string Digits(Random& r, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += static_cast<char>('0' + r.Below(10));
  return s;
}

void SampleW2Batch(long nMembers, Random& r, const std::string& sOut) {
  W2BATCH::CW2BatchDoc doc;
  doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
  doc.SetSchemaLocation("W2Batch.xsd");
  W2BATCH::CW2BatchType batch;
  batch.AddVersion(nexloS::CSchemaString("1.0"));
  W2BATCH::CW3FormType form;
  form.AddEIN(W2BATCH::CEINType(Digits(r, 9)));
  form.AddOtherEIN(W2BATCH::CEINType(Digits(r, 9)));
  form.AddTaxPeriodEnd(nexloS::CSchemaDate(CString("2026-12-31")));
  const char* const kKinds[] = {"R", "A", "H", "M", "Q", "X"};
  form.AddKindOfPayer(W2BATCH::CKindOfPayerType(kKinds[r.Below(6)]));
  form.AddFinalReturnInd(nexloS::CSchemaBoolean(false));
  batch.AddW3Form(form);
  for (long i = 0; i < nMembers; ++i) {
    W2BATCH::CW2MemberType member;
    member.AddSSN(W2BATCH::CSSNType(Digits(r, 9)));
    // Records are numbered from 1, in the order they are added.
    member.AddRecNum(nexloS::CSchemaUnsignedInt(static_cast<unsigned long>(i) + 1));
    batch.AddW2Member(member);
  }
  Write(doc, batch, sOut);
}

PFORMINFO::CAmountType Amount(long long cents) {
  return PFORMINFO::CAmountType::FromCents(static_cast<std::int64_t>(cents));
}

// The sample's payroll taxes, in whole cents: plausible figures, not a tax table.
constexpr long long kSocialSecurityPerMille = 62;
constexpr long long kMedicarePerTenThousand = 145;
constexpr long long kWithholdingPercent = 10;
// 700000 cents are 7000.00: the part of one employee's gross pay above this carries no FUTA.
constexpr long long kFutaWageBaseCents = 700000;
constexpr long long kFutaPerMille = 6;

// The figures for a gross pay in cents, each division cutting off the fraction. For 300001 cents:
// social security 18600, medicare 4350, withholding 30000, so net pay is 247051; FUTA is 1800.
// With 900000 the FUTA wages stop at 700000 and the tax is 4200.
PFORMINFO::CFederalTotalsType Totals(long long gross) {
  using nexloS::CSchemaString;
  PFORMINFO::CFederalTotalsType t;
  const long long ss = gross * kSocialSecurityPerMille / 1000;
  const long long medicare = gross * kMedicarePerTenThousand / 10000;
  const long long fwt = gross * kWithholdingPercent / 100;
  const long long futa_wages = std::min(gross, kFutaWageBaseCents);
  const long long futa = futa_wages * kFutaPerMille / 1000;
  t.AddPeriodBeginDate(CSchemaString("2026-10-01"));
  t.AddPeriodEndDate(CSchemaString("2026-12-31"));
  t.AddGrossPay(Amount(gross));
  t.AddNetPay(Amount(gross - ss - medicare - fwt));
  t.AddSocialSecurityWages(Amount(gross));
  t.AddSocialSecurityLiability(Amount(ss));
  t.AddMedicareWages(Amount(gross));
  t.AddMedicareLiability(Amount(medicare));
  t.AddFederalWages(Amount(gross));
  t.AddFederalWithholding(Amount(fwt));
  t.AddTaxableFUTAWages(Amount(futa_wages));
  t.AddTotalFUTAWages(Amount(gross));
  t.AddFUTALiability(Amount(futa));
  t.AddEIC(Amount(0));
  t.AddSocialSecurityTips(Amount(0));
  t.AddSocialSecurityWagesCompany(Amount(gross));
  return t;
}

void SamplePayroll(long nEmployees, Random& r, const std::string& sOut) {
  using nexloS::CSchemaBoolean;
  using nexloS::CSchemaLong;
  using nexloS::CSchemaString;
  std::vector<long long> gross;
  long long nTotal = 0;
  for (long i = 0; i < nEmployees; ++i) {
    // From 300000 to 1199999 cents. These draws come before those for the company's and employees'
    // numbers, an order that is part of what a seed stands for.
    gross.push_back(300000 + static_cast<long long>(r.Below(900000)));
    nTotal += gross.back();
  }
  PFORMINFO::CPayrollFormInfoDoc doc;
  doc.SetRootElementName(PFORMINFO::kNamespaceURI, PFORMINFO::kRootElementName);
  doc.SetSchemaLocation("PayrollFormInfo.xsd");
  PFORMINFO::CPayrollFormInfoType root;
  PFORMINFO::CFormInfoType form;
  form.AddExportDataVersion(CSchemaString("3.0"));
  form.AddLedraVersion(CSchemaString("2.1"));
  form.AddFormSetID(CSchemaString("941"));
  form.AddFormID(CSchemaString("941"));
  form.AddFormDesc(CSchemaString("Employer's Quarterly Federal Tax Return"));
  form.AddFormFilingPeriod(CSchemaString("Q4 2026"));
  form.AddTotalsBreakoutBy(CSchemaString("Quarter"));
  form.AddBeginDate(CSchemaString("2026-10-01"));
  form.AddEndDate(CSchemaString("2026-12-31"));
  form.AddEFYes(CSchemaBoolean(true));
  root.AddFormInfo(form);
  PFORMINFO::CCompanyInfoType company;
  company.AddCompanyName(CSchemaString("Sample Payroll Co"));
  company.AddEmployerID(PFORMINFO::CEINType(Digits(r, 9)));
  company.AddCompanyGUID(CSchemaString("00000000-0000-4000-8000-" + Digits(r, 12)));
  company.AddNumberOfEmployees(CSchemaLong(nEmployees));
  // The company's own totals: the sum of the employees' (the totals are linear in gross pay
  // only up to rounding, so they are summed, not recomputed).
  PFORMINFO::CFederalTotalsType own = Totals(0);
  company.AddFederalTotals(own);
  root.AddCompanyInfo(company);
  long long ss = 0, medicare = 0, fwt = 0, futa = 0, futa_wages = 0;
  for (long i = 0; i < nEmployees; ++i) {
    const long long g = gross[static_cast<std::size_t>(i)];
    // These rates repeat those in Totals and must change together with them, or info would report
    // a difference. Rounding is per employee: two at 300015 cents give 18600 each, 37200 in all,
    // while the rate on their sum 600030 gives 37201.
    ss += g * 62 / 1000;
    medicare += g * 145 / 10000;
    fwt += g / 10;
    // The wage base applies to each employee, not to the company: gross pay of 900000 and 500000
    // counts as 700000 + 500000, which the cap applied to the sum would reduce to 700000.
    futa += std::min(g, 700000LL) * 6 / 1000;
    futa_wages += std::min(g, 700000LL);
    PFORMINFO::CEmployeeInfoType e;
    e.AddEmployeeListNumber(CSchemaString(std::to_string(i + 1)));
    e.AddNumberOfExemptions(CSchemaLong(static_cast<long long>(r.Below(4))));
    e.AddGender(PFORMINFO::CGenderType(r.Below(2) ? "F" : "M"));
    e.AddTotalGrossPay(Amount(g));
    e.AddEmployeeID(CSchemaString("E" + std::to_string(i + 1)));
    e.AddEmployeeType(PFORMINFO::CEmployeeTypeType("Regular"));
    PFORMINFO::CFederalTotalsType t = Totals(g);
    e.AddFederalTotals(t);
    e.AddFirstName(CSchemaString("Given" + std::to_string(i + 1)));
    e.AddHasPensionPlan(CSchemaBoolean(r.Below(3) == 0));
    e.AddIsStatutory(CSchemaBoolean(false));
    e.AddLastName(CSchemaString("Family" + std::to_string(i + 1)));
    e.AddSSN(CSchemaString(Digits(r, 9)));
    root.AddEmployeeInfo(e);
  }
  // With no employees the sums are all 0, and the replacements repeat the zeros already there.
  PFORMINFO::CFederalTotalsType company_totals = root.GetCompanyInfo().GetFederalTotals();
  company_totals.ReplaceGrossPayAt(Amount(nTotal), 0);
  company_totals.ReplaceNetPayAt(Amount(nTotal - ss - medicare - fwt), 0);
  company_totals.ReplaceSocialSecurityWagesAt(Amount(nTotal), 0);
  company_totals.ReplaceSocialSecurityLiabilityAt(Amount(ss), 0);
  company_totals.ReplaceMedicareWagesAt(Amount(nTotal), 0);
  company_totals.ReplaceMedicareLiabilityAt(Amount(medicare), 0);
  company_totals.ReplaceFederalWagesAt(Amount(nTotal), 0);
  company_totals.ReplaceFederalWithholdingAt(Amount(fwt), 0);
  company_totals.ReplaceTaxableFUTAWagesAt(Amount(futa_wages), 0);
  company_totals.ReplaceTotalFUTAWagesAt(Amount(nTotal), 0);
  company_totals.ReplaceFUTALiabilityAt(Amount(futa), 0);
  company_totals.ReplaceSocialSecurityWagesCompanyAt(Amount(nTotal), 0);
  Write(doc, root, sOut);
}

int RunSample(std::vector<std::string>& argv) {
  Args args(argv);
  std::string sOut, sCount, sSeed = "1";
  if (!args.Value("-o", sOut) && !args.Value("--output", sOut))
    throw std::runtime_error("sample needs -o FILE");
  args.Value("--seed", sSeed);
  const long nSeed = Number(sSeed, "--seed", 0, 2147483647);
  // The count options must be taken out before Operands is called, or it would refuse them as
  // unknown. They share sCount, but both together cannot pass: the one operand cannot be w2batch
  // and payroll at once.
  const std::vector<std::string> operands = [&] {
    const bool bMembers = args.Value("--members", sCount);
    const bool bEmployees = args.Value("--employees", sCount);
    std::vector<std::string> o = args.Operands();
    if (o.size() != 1) throw std::runtime_error("sample needs one VOCABULARY: w2batch or payroll");
    if ((bMembers && o[0] != "w2batch") || (bEmployees && o[0] != "payroll"))
      throw std::runtime_error("--members goes with w2batch, --employees with payroll");
    return o;
  }();
  const bool bW2Batch = operands[0] == "w2batch";
  // The schema asks for at least one W2Member: a batch without one would not be valid.
  const long nCount = sCount.empty() ? 10
                      : bW2Batch     ? Number(sCount, "--members", 1, 100000000)
                                     : Number(sCount, "--employees", 0, 100000000);
  // Number has limited the seed to 0 and above, so the conversion keeps its value.
  Random r(static_cast<unsigned long long>(nSeed));
  if (bW2Batch) {
    SampleW2Batch(nCount, r, sOut);
  } else if (operands[0] == "payroll") {
    SamplePayroll(nCount, r, sOut);
  } else {
    throw std::runtime_error("unknown vocabulary '" + operands[0] + "': w2batch or payroll");
  }
  return kOk;
}

// --- format --------------------------------------------------------------------------------

const char kFormatHelp[] =
    "Usage: wagemill format FILE [-o OUT] [--indent N]\n"
    "Write the file in the form the typed classes read (the vocabulary unprefixed, in the\n"
    "default namespace), indented N blanks per level (default 2), to OUT or standard output\n"
    "(also for -o -). FILE - is standard input.\n";

int RunFormat(std::vector<std::string>& argv) {
  Args args(argv);
  std::string sOut, sIndent = "2";
  // --output is looked for when -o is absent. If both are given, --output stays behind and
  // Operands refuses it.
  if (!args.Value("-o", sOut)) args.Value("--output", sOut);
  args.Value("--indent", sIndent);
  const int nIndent = static_cast<int>(Number(sIndent, "--indent", 0, 16));
  const std::vector<std::string> files = args.Operands();
  if (files.size() != 1) throw std::runtime_error("format needs one FILE");
  // The text is made as the file is read, never held whole, and goes out as it is made.
  struct ToStandardOutput final : check::TextSink {
    // A failed write throws WriteFailure from here; it is not caught in this function but by Run,
    // which names standard output.
    void Write(std::string_view s) override { g_out.Put(s); }
  };
  try {
    const std::string sPath = InputPath(files[0]);
    CString sReason;
    ToStandardOutput out;
    // Both calls report failure by false and a reason. On the way to standard output, text made
    // before the failure may already be written or still be in g_out, so a status of 2 can come
    // with partial output.
    const bool bDone = IsStandardOutput(sOut)
                           ? check::WriteIndentedFile(sPath, out, nIndent, &sReason)
                           : check::SaveIndentedFile(sPath, sOut, nIndent, &sReason);
    if (!bDone) throw LoadFailure{files[0] + ": " + Shown(sReason, files[0])};
  } catch (const LoadFailure& e) {
    std::fprintf(stderr, "wagemill: %s\n", e.sMessage.c_str());
    return kFailed;
  }
  return kOk;
}

// --- transform -----------------------------------------------------------------------------

const char kTransformHelp[] =
    "Usage: wagemill transform FILE STYLESHEET [-o OUT]\n"
    "Apply the XSLT stylesheet to the file and write the result to OUT or standard output\n"
    "(also for -o -); FILE - is standard input. Stylesheets may not write files, reach the\n"
    "network or read other documents.\n";

// Both operands go through LoadOrFail before the transformation starts, so a stylesheet that
// cannot be read leaves OUT untouched. If both are "-", InputPath gives the same path twice and
// one input serves as document and stylesheet.
int RunTransform(std::vector<std::string>& argv) {
  Args args(argv);
  std::string sOut;
  if (!args.Value("-o", sOut)) args.Value("--output", sOut);
  const std::vector<std::string> files = args.Operands();
  if (files.size() != 2) throw std::runtime_error("transform needs FILE and STYLESHEET");
  CString result;
  try {
    nexloS::IXMLDOMDocumentPtr doc = LoadOrFail(files[0]);
    nexloS::IXMLDOMDocumentPtr sheet = LoadOrFail(files[1]);
    result = doc->transformNode(sheet);
  } catch (const LoadFailure& e) {
    std::fprintf(stderr, "wagemill: %s\n", e.sMessage.c_str());
    return kFailed;
  }
  if (IsStandardOutput(sOut)) {
    g_out.Put(result);
    return kOk;
  }
  // The bytes as the stylesheet encoded them (its xsl:output encoding, or text), by the rules
  // every save of the library keeps.
  nexloS::SaveFileAtomically(sOut, result);
  return kOk;
}

// Filled when the program starts, since CheckHelp() has to run. Run searches it by name, and the
// order of the rows has no effect.
const Command kCommands[] = {
    {"check", CheckHelp().c_str(), &RunCheck},    {"info", kInfoHelp, &RunInfo},
    {"sample", kSampleHelp, &RunSample},          {"format", kFormatHelp, &RunFormat},
    {"transform", kTransformHelp, &RunTransform},
};

}  // namespace

namespace {

// The command's status once what it wrote has reached standard output: a failed write is a
// failure whatever the command found.
int Finished(const char* szCommand, int nStatus) {
  try {
    g_out.Flush();
  } catch (const WriteFailure& e) {
    std::fprintf(stderr, "wagemill%s%s: standard output: %s\n", *szCommand ? " " : "", szCommand,
                 e.sReason.c_str());
    return kFailed;
  }
  return nStatus;
}

// Finds the command, runs it and turns what it throws into one message and status 2. Output still
// in g_out when an exception arrives here is not flushed, so a command that wants it seen must
// call Flush first, as RunInfo does in its handler.
int Run(std::vector<std::string>& args) {
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return kFailed;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    g_out.Put(kUsage);
    return Finished("", kOk);
  }
  if (args[0] == "--version") {
    g_out.Printf("wagemill %s\n", WAGEMILL_VERSION);
    return Finished("", kOk);
  }
  for (const Command& c : kCommands) {
    if (args[0] != c.szName) continue;
    // The command receives just what follows its name.
    args.erase(args.begin());
    // Searched before the command reads its options, so the help appears even beside options that
    // are wrong.
    if (std::find(args.begin(), args.end(), "--help") != args.end() ||
        std::find(args.begin(), args.end(), "-h") != args.end()) {
      g_out.Put(c.szHelp);
      return Finished(c.szName, kOk);
    }
    try {
      // Finished runs inside the try block and handles a failure of its own flush; the handler
      // below is for writes that failed while the command was running.
      return Finished(c.szName, c.pRun(args));
    } catch (const WriteFailure& e) {
      std::fprintf(stderr, "wagemill %s: standard output: %s\n", c.szName, e.sReason.c_str());
      return kFailed;
    } catch (const LoadFailure& e) {
      std::fprintf(stderr, "wagemill: %s\n", e.sMessage.c_str());
      return kFailed;
    } catch (const std::runtime_error& e) {
      // Mostly a wrong command line, hence the hint at the command's help, which the other
      // handlers leave out.
      std::fprintf(stderr, "wagemill %s: %s\nTry 'wagemill %s --help'.\n", c.szName, e.what(),
                   c.szName);
      return kFailed;
    } catch (const nexloS::_com_error& e) {
      std::fprintf(stderr, "wagemill %s: %s\n", c.szName, e.Description().c_str());
      return kFailed;
    } catch (const nexloS::CXmlException& e) {
      std::fprintf(stderr, "wagemill %s: %s\n", c.szName, e.GetMessage().c_str());
      return kFailed;
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "wagemill %s: out of memory\n", c.szName);
      return kFailed;
    }
  }
  std::fprintf(stderr, "wagemill: unknown command '%s'\nTry 'wagemill --help'.\n", args[0].c_str());
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own name is dropped, so args[0] is the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  return Run(args);
}
