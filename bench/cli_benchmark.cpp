// The wagemill command's peak memory on large files: `format` of a 37 MB W2Batch and of a
// PayrollFormInfo file of the same size, to standard output and to a file, and `check` of a file
// whose 200,000 members each have a bad SSN beside the same file clean. Each iteration runs the
// command as a child and reports its peak resident set (ru_maxrss) as a counter, with the
// input's size. The files are made once, in a temporary folder, and removed at exit.
//
// WAGEMILL_CLI names another build of the command to measure (an older one, for comparison).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Command() {
  const char* sz = std::getenv("WAGEMILL_CLI");
  return sz && *sz ? sz : WAGEMILL_CLI_PATH;
}

// What one run of the command cost.
struct Run {
  int nStatus;
  double dPeakMiB;
};

// Runs the command with args, standard output to sOut ("" for /dev/null).
Run RunCommand(const std::vector<std::string>& args, const std::string& sOut = "") {
  std::vector<char*> argv;
  const std::string command = Command();
  argv.push_back(const_cast<char*>(command.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int fd = ::open(sOut.empty() ? "/dev/null" : sOut.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  return Run{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
             static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The files, made on first use.
class Files {
 public:
  static Files& Get() {
    static Files files;
    return files;
  }
  const fs::path& Dir() const { return m_dir; }
  fs::path W2() const { return m_dir / "w2.xml"; }
  fs::path Payroll() const { return m_dir / "payroll.xml"; }
  fs::path Clean() const { return m_dir / "clean.xml"; }
  fs::path BadSsn() const { return m_dir / "bad_ssn.xml"; }
  fs::path StrayTexts() const { return m_dir / "stray_texts.xml"; }

 private:
  Files() {
    const char* szTmp = std::getenv("TMPDIR");
    std::string pattern = std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/wagemill-cli-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    // 570,000 members: 36 MB; 40,000 employees: 43 MB.
    Make({"sample", "w2batch", "--members", "570000", "-o", W2().string()});
    Make({"sample", "payroll", "--employees", "40000", "-o", Payroll().string()});
    Make({"sample", "w2batch", "--members", "200000", "-o", Clean().string()});
    // The same members, each SSN a digit short: one problem each.
    std::ifstream in(Clean(), std::ios::binary);
    std::ofstream out(BadSsn(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; (at = text.find("<SSN>", at)) != std::string::npos;) {
      at += 5;
      text.erase(at, 1);
    }
    out << text;
    // The same members, each followed by text of its own where only elements may stand: as
    // many problems, all of the root, which ends last.
    std::ofstream stray(StrayTexts(), std::ios::binary);
    std::string clean(
        (std::istreambuf_iterator<char>(std::ifstream(Clean(), std::ios::binary).rdbuf())),
        std::istreambuf_iterator<char>());
    std::size_t k = 0;
    for (std::size_t at = 0; (at = clean.find("</W2Member>", at)) != std::string::npos;) {
      at += 11;
      const std::string note = "note " + std::to_string(++k);
      clean.insert(at, note);
      at += note.size();
    }
    stray << clean;
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  void Make(const std::vector<std::string>& args) {
    if (RunCommand(args).nStatus != 0) throw std::runtime_error("the command failed: " + args[1]);
  }

  fs::path m_dir;
};

void Measure(benchmark::State& state, const std::vector<std::string>& args, const fs::path& input,
             int nExpected, const std::string& sOut = "") {
  double dPeak = 0;
  for (auto _ : state) {
    const Run run = RunCommand(args, sOut);
    if (run.nStatus != nExpected) {
      state.SkipWithError("unexpected exit status");
      return;
    }
    dPeak = std::max(dPeak, run.dPeakMiB);
  }
  state.counters["peak_rss_MiB"] = dPeak;
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(input)) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(input)));
}

void BM_FormatW2BatchToStandardOutput(benchmark::State& state) {
  const Files& f = Files::Get();
  Measure(state, {"format", f.W2().string()}, f.W2(), 0);
}
BENCHMARK(BM_FormatW2BatchToStandardOutput)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_FormatW2BatchToFile(benchmark::State& state) {
  const Files& f = Files::Get();
  Measure(state, {"format", f.W2().string(), "-o", (f.Dir() / "out.xml").string()}, f.W2(), 0);
}
BENCHMARK(BM_FormatW2BatchToFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FormatPayrollToStandardOutput(benchmark::State& state) {
  const Files& f = Files::Get();
  Measure(state, {"format", f.Payroll().string()}, f.Payroll(), 0);
}
BENCHMARK(BM_FormatPayrollToStandardOutput)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_CheckClean(benchmark::State& state) {
  const Files& f = Files::Get();
  Measure(state, {"check", f.Clean().string()}, f.Clean(), 0);
}
BENCHMARK(BM_CheckClean)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CheckBadSsnInEachMember(benchmark::State& state) {
  const Files& f = Files::Get();
  Measure(state, {"check", f.BadSsn().string()}, f.BadSsn(), 1);
}
BENCHMARK(BM_CheckBadSsnInEachMember)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CheckDistinctStrayTextsInTheRoot(benchmark::State& state) {
  const Files& f = Files::Get();
  Measure(state, {"check", f.StrayTexts().string()}, f.StrayTexts(), 1);
}
BENCHMARK(BM_CheckDistinctStrayTextsInTheRoot)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
