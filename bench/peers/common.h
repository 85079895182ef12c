// Shared by every contender of the peer benchmark: the documents' data, the checksum, the clock,
// the memory probe and the command line. Every contender is one program run as
//
//   PROGRAM read VOCABULARY FILE        load FILE and read every value a host reads
//   PROGRAM write VOCABULARY N FILE     build a document of N records and save it to FILE
//
// with VOCABULARY w2 (W2Batch, N members) or pfi (PayrollFormInfo, N employees). It prints one
// line of key=value pairs that bench/peers/run.py reads.
#ifndef WAGEMILL_BENCH_PEERS_COMMON_H_
#define WAGEMILL_BENCH_PEERS_COMMON_H_

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace peers {

constexpr const char kW2Namespace[] = "http://www.wagemill.com/W2Batch";
constexpr const char kPfiNamespace[] = "http://www.wagemill.com/PayrollFormInfo/2004";

// ---- The data. Every writer and the input generator take every value from here, so that
// every contender's output must give the same checksum as the generated input.

constexpr const char kEIN[] = "123456789";
constexpr const char kOtherEIN[] = "987654321";
constexpr const char kTaxPeriodEnd[] = "2026-12-31";
constexpr const char kPeriodBegin[] = "2026-10-01";
constexpr const char kPeriodEnd[] = "2026-12-31";

inline std::string MemberSSN(long i) { return std::to_string(100000000 + i); }
inline unsigned long MemberRecNum(long i) { return static_cast<unsigned long>(i) + 1; }
inline std::string EmployeeSSN(long i) { return std::to_string(500000000 + i); }

// The federal totals' amounts in the schema's order, in cents.
constexpr int kFederalAmounts = 14;
constexpr const char* kFederalNames[kFederalAmounts] = {"GrossPay",
                                                        "NetPay",
                                                        "SocialSecurityWages",
                                                        "SocialSecurityLiability",
                                                        "MedicareWages",
                                                        "MedicareLiability",
                                                        "FederalWages",
                                                        "FederalWithholding",
                                                        "TaxableFUTAWages",
                                                        "TotalFUTAWages",
                                                        "FUTALiability",
                                                        "EIC",
                                                        "SocialSecurityTips",
                                                        "SocialSecurityWagesCompany"};
using Federal = std::array<long long, kFederalAmounts>;

// Varied per employee so that a value read from the wrong employee changes the checksum.
inline Federal EmployeeFederal(long i) {
  const long long gross = 900000 + (i % 97) * 12345;
  const long long ss = gross * 620 / 10000, medicare = gross * 145 / 10000;
  const long long withholding = gross * 1200 / 10000;
  const long long futa_wages = std::min(gross, 700000LL), futa = futa_wages * 60 / 10000;
  return {gross,      gross - ss - medicare - withholding,
          gross,      ss,
          gross,      medicare,
          gross,      withholding,
          futa_wages, gross,
          futa,       0,
          0,          gross};
}

struct TaxItem {
  long long wages, tax;  // cents
  const char* rate_text;
  double rate;
  long table;
};
constexpr int kTaxItems = 2;
inline TaxItem EmployeeTaxItem(long i, int k) {
  const Federal f = EmployeeFederal(i);
  if (k == 0) return {f[0], f[0] * 12 / 100, "0.12", 0.12, 1};
  return {f[8], f[8] * 6 / 1000, "0.006", 0.006, 2};
}

inline std::string Money(long long cents) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", cents < 0 ? "-" : "", std::llabs(cents) / 100,
                std::llabs(cents) % 100);
  return text;
}
inline double MoneyValue(long long cents) { return static_cast<double>(cents) / 100.0; }

// Amounts come back as text or as double; both go through the same rounding to cents.
inline long long Cents(double value) { return std::llround(value * 100.0); }
inline long long Cents(const char* text) { return Cents(std::strtod(text, nullptr)); }
inline unsigned long long Unsigned(const char* text) { return std::strtoull(text, nullptr, 10); }

// ---- The checksum: FNV-1a over every value read, in a fixed order (W2Batch: the EIN, then per
// member SSN and RecNum; PayrollFormInfo: per employee SSN, every FederalTotals amount in cents,
// every TaxItemTotals' TaxAmount in cents), texts as bytes, numbers as 8 bytes.
class Checksum {
 public:
  void Text(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) Byte(static_cast<unsigned char>(p[i]));
    Byte(0xff);  // so that "12" "3" differs from "1" "23"
    ++values_;
  }
  void Text(const char* p) { Text(p, std::strlen(p)); }
  void Text(const std::string& s) { Text(s.data(), s.size()); }
  void Number(long long v) {
    for (int i = 0; i < 8; ++i)
      Byte(static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i)));
    ++values_;
  }
  void Record() { ++records_; }
  uint64_t hash() const { return hash_; }
  long records() const { return records_; }
  long values() const { return values_; }

 private:
  void Byte(unsigned char b) { hash_ = (hash_ ^ b) * 1099511628211ull; }
  uint64_t hash_ = 14695981039346656037ull;
  long records_ = 0, values_ = 0;
};

// The checksum the data gives, computed without any XML: what every reader must find.
inline Checksum ExpectedChecksum(bool w2, long n) {
  Checksum c;
  if (w2) {
    c.Text(kEIN);
    for (long i = 0; i < n; ++i) {
      c.Record();
      c.Text(MemberSSN(i));
      c.Number(static_cast<long long>(MemberRecNum(i)));
    }
    return c;
  }
  for (long i = 0; i < n; ++i) {
    c.Record();
    c.Text(EmployeeSSN(i));
    for (long long cents : EmployeeFederal(i)) c.Number(cents);
    for (int k = 0; k < kTaxItems; ++k) c.Number(EmployeeTaxItem(i, k).tax);
  }
  return c;
}

// ---- Clock and memory.

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A field of /proc/self/status in KiB (VmRSS: now, VmHWM: the peak so far).
inline long StatusKiB(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, len) == 0 && line[len] == ':') {
      value = std::atol(line + len + 1);
      break;
    }
  }
  std::fclose(f);
  return value;
}

struct Probe {
  long base_kib = StatusKiB("VmRSS");
  double start = Now();
};

// Reports and leaves without tearing the document down: freeing is not measured, and skipping
// it keeps the large cases short.
[[noreturn]] inline void ReportRead(const Probe& p, const Checksum& c) {
  const double seconds = Now() - p.start;
  std::printf("seconds=%.6f checksum=%016" PRIx64
              " records=%ld values=%ld base_kib=%ld peak_kib=%ld\n",
              seconds, c.hash(), c.records(), c.values(), p.base_kib, StatusKiB("VmHWM"));
  std::fflush(stdout);
  _exit(0);
}

[[noreturn]] inline void Fail(const std::string& what);

// What Wagemill's save does after writing, done for every contender so that all do the same
// work: the written file's data and the folder's entry reach the disk.
inline void SyncWritten(const char* file) {
  const int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) Fail("cannot sync the written file");
  close(fd);
  std::string dir(file);
  const std::size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0 || fsync(dfd) != 0) Fail("cannot sync the folder of the written file");
  close(dfd);
}

[[noreturn]] inline void ReportWrite(const Probe& p) {
  const double seconds = Now() - p.start;
  std::printf("seconds=%.6f base_kib=%ld peak_kib=%ld\n", seconds, p.base_kib, StatusKiB("VmHWM"));
  std::fflush(stdout);
  _exit(0);
}

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "error: %s\n", what.c_str());
  std::fflush(stderr);
  _exit(1);
}

// ---- The command line.

struct Args {
  bool write = false;
  bool w2 = true;
  long n = 0;
  const char* file = nullptr;
};

// `vocabularies` says which of "w2" and "pfi" the program handles.
inline Args ParseArgs(int argc, char** argv, bool handles_w2, bool handles_pfi) {
  Args a;
  const bool ok_mode =
      argc >= 4 && (std::strcmp(argv[1], "read") == 0 || std::strcmp(argv[1], "write") == 0);
  if (ok_mode) {
    a.write = std::strcmp(argv[1], "write") == 0;
    a.w2 = std::strcmp(argv[2], "w2") == 0;
    const bool known = a.w2 || std::strcmp(argv[2], "pfi") == 0;
    const bool handled = a.w2 ? handles_w2 : handles_pfi;
    if (known && handled && argc == (a.write ? 5 : 4)) {
      if (a.write) a.n = std::atol(argv[3]);
      a.file = argv[a.write ? 4 : 3];
      return a;
    }
  }
  std::fprintf(stderr, "usage: %s read w2|pfi FILE | write w2|pfi N FILE\n", argv[0]);
  std::exit(2);
}

}  // namespace peers

#endif  // WAGEMILL_BENCH_PEERS_COMMON_H_
