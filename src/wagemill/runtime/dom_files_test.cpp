// Saving and loading files: what the target may be, what the new file keeps of the old one, and
// what a failed or interrupted save leaves behind.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"
#include "wagemill/runtime/doc.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/node.h"

namespace nexloS {
namespace {

namespace fs = std::filesystem;
using wagemill_testing::ExpectComError;
using wagemill_testing::ReadFile;
using wagemill_testing::TempDir;

constexpr uid_t kNobody = 65534;
constexpr char kOld[] = "<old>the file that was there</old>";
constexpr char kNew[] = "<new/>";

IXMLDOMDocumentPtr Parse(const std::string& xml) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  EXPECT_TRUE(doc->loadXML(xml)) << doc->parseError()->reason();
  return doc;
}

// The names in dir, sorted.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct stat Lstat(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// Whether this directory's file system offers unnamed temporary files.
bool HasUnnamedFiles(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A document large enough that its save needs many writes.
IXMLDOMDocumentPtr LargeDocument() {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  IXMLDOMNodePtr root = doc->appendChild(doc->createElement("r"));
  const std::string text(64 * 1024, 'x');
  for (int i = 0; i < 64; ++i) root->appendChild(doc->createElement("e"))->setText(text);
  return doc;
}

// Loads path in a child process, so that a load that blocks fails the test instead of hanging
// it. Returns the reason of the failed load, or nullopt when the load succeeded or never ended.
std::optional<std::string> FailedLoadReason(const fs::path& path) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::alarm(60);
    IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
    if (doc->load(path.string())) _exit(1);
    const std::string reason = doc->parseError()->reason();
    const bool written =
        ::write(pipe_fds[1], reason.data(), reason.size()) == static_cast<ssize_t>(reason.size());
    _exit(written ? 0 : 2);
  }
  ::close(pipe_fds[1]);
  std::string reason;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    reason.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    ADD_FAILURE() << "loading " << path << " blocked";
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "loading " << path << " did not fail as it should (status " << status << ")";
    return std::nullopt;
  }
  return reason;
}

TEST(DomFiles, TargetsThatAreNotRegularFilesAreRefusedAndLinksSavedThrough) {
  struct Case {
    const char* what;
    // Makes the target in dir and returns the path passed to save.
    std::function<fs::path(const fs::path& dir)> make;
    const char* refusal;  // a part of the description, or null when the save succeeds
    const char* written;  // when it succeeds, the file in dir that holds the new document
  };
  const auto fifo = [](const fs::path& dir) {
    EXPECT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    return dir / "fifo";
  };
  const auto file = [](const fs::path& dir) {
    std::ofstream(dir / "file.xml") << kOld;
    return dir / "file.xml";
  };
  const Case cases[] = {
      {"a FIFO", fifo, "Not a regular file (a FIFO)", nullptr},
      {"a character device",
       [](const fs::path& dir) {
         // A node of its own, so that a save that replaced it would harm nothing.
         if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return fs::path();
         return dir / "null";
       },
       "Not a regular file (a character device)", nullptr},
      {"a directory",
       [](const fs::path& dir) {
         fs::create_directory(dir / "sub");
         return dir / "sub";
       },
       "Is a directory", nullptr},
      {"a link to a FIFO",
       [&](const fs::path& dir) {
         fifo(dir);
         fs::create_symlink("fifo", dir / "link");
         return dir / "link";
       },
       "is a FIFO", nullptr},
      {"a loop of links",
       [](const fs::path& dir) {
         fs::create_symlink("b", dir / "a");
         fs::create_symlink("a", dir / "b");
         return dir / "a";
       },
       "Too many levels of symbolic links", nullptr},
      {"a link to a regular file",
       [&](const fs::path& dir) {
         file(dir);
         fs::create_symlink("file.xml", dir / "link");
         return dir / "link";
       },
       nullptr, "file.xml"},
      {"a dangling link",
       [](const fs::path& dir) {
         fs::create_symlink("created.xml", dir / "link");
         return dir / "link";
       },
       nullptr, "created.xml"},
      {"a chain of links, relative ones read from their own directory",
       [&](const fs::path& dir) {
         file(dir);
         fs::create_directory(dir / "sub");
         fs::create_symlink("../file.xml", dir / "sub" / "inner");
         fs::create_symlink(dir / "sub" / "inner", dir / "outer");
         fs::create_symlink("outer", dir / "first");
         return dir / "first";
       },
       nullptr, "file.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path target = c.make(dir.path());
    if (target.empty()) {
      std::printf("skipped %s: mknod failed: %s\n", c.what, std::strerror(errno));
      continue;
    }
    const std::vector<std::string> before = Listing(dir.path());
    const struct stat old = Lstat(target);
    if (c.refusal) {
      ExpectComError([&] { Parse(kNew)->save(target.string()); }, E_FAIL, c.refusal);
      ExpectComError([&] { Parse(kNew)->save(target.string()); }, E_FAIL,
                     "Cannot save '" + target.string() + "'");
      EXPECT_EQ(Listing(dir.path()), before);
    } else {
      Parse(kNew)->save(target.string());
      EXPECT_EQ(ReadFile(dir.path() / c.written), kNew);
      std::vector<std::string> after = before;
      if (std::find(after.begin(), after.end(), c.written) == after.end())
        after.push_back(c.written);
      std::sort(after.begin(), after.end());
      EXPECT_EQ(Listing(dir.path()), after);
    }
    // The target itself, link or special file, is what it was.
    const struct stat now = Lstat(target);
    EXPECT_EQ(now.st_mode, old.st_mode);
    EXPECT_EQ(now.st_ino, old.st_ino);
  }
}

TEST(DomFiles, ReplacingAFileKeepsItsModeAndNewFilesFollowTheUmask) {
  struct Case {
    mode_t existing;  // 0: no file before the save
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {
      {0600, 022, 0600}, {0640, 022, 0640}, {0640, 077, 0640}, {0444, 022, 0444},
      {0, 022, 0644},    {0, 027, 0640},    {0, 0, 0666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::oct << "existing " << c.existing << ", umask " << c.umask);
    TempDir dir;
    const fs::path path = dir.path() / "doc.xml";
    if (c.existing) {
      std::ofstream(path) << kOld;
      ASSERT_EQ(::chmod(path.c_str(), c.existing), 0);
    }
    const mode_t previous = ::umask(c.umask);
    Parse(kNew)->save(path.string());
    ::umask(previous);
    EXPECT_EQ(ReadFile(path), kNew);
    EXPECT_EQ(Lstat(path).st_mode & 07777, c.expected);
    EXPECT_TRUE(S_ISREG(Lstat(path).st_mode));
  }
}

TEST(DomFiles, ReplacingAFileKeepsItsOwnerWherePermitted) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  TempDir dir;
  const fs::path path = dir.path() / "ssn.xml";
  std::ofstream(path) << kOld;
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  Parse(kNew)->save(path.string());
  struct stat st = Lstat(path);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(path), kNew);
}

// Runs save in a child process as nobody (group nogroup) with the supplementary groups given.
// Returns "" when it saved, the _com_error's status and description when it failed, and
// nullopt when the child could not become nobody.
std::optional<std::string> SaveAsNobody(const IXMLDOMDocumentPtr& doc, const fs::path& path,
                                        const std::vector<gid_t>& groups) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kNobody) != 0 ||
        ::setuid(kNobody) != 0)
      _exit(2);
    std::string result;
    try {
      doc->save(path.string());
    } catch (const _com_error& e) {
      char status[16];
      std::snprintf(status, sizeof status, "%08X ", static_cast<unsigned>(e.Error()));
      result = status + e.Description();
    }
    const bool written =
        ::write(pipe_fds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
    _exit(written ? 0 : 3);
  }
  ::close(pipe_fds[1]);
  std::string result;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    result.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::nullopt;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return result;
}

TEST(DomFiles, AnOwnerOrGroupThatCannotBeKeptRefusesTheSaveUnlessAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of other owners";
  constexpr gid_t kPayroll = 1234;
  struct Case {
    const char* what;
    uid_t owner;
    std::vector<gid_t> saver_groups;  // besides nogroup
    bool allowed;
    bool refused;
    uid_t new_owner;  // when saved
    gid_t new_group;
  };
  const Case cases[] = {
      {"another's file", 0, {}, false, true, 0, 0},
      {"another's file, the change allowed", 0, {}, true, false, kNobody, kNobody},
      {"another's file in a group of the saver's, allowed",
       0,
       {kPayroll},
       true,
       false,
       kNobody,
       kPayroll},
      {"another's file in a group of the saver's", 0, {kPayroll}, false, true, 0, 0},
      {"the saver's file in a group of its own",
       kNobody,
       {kPayroll},
       false,
       false,
       kNobody,
       kPayroll},
      {"the saver's file in another group", kNobody, {}, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const fs::path path = dir.path() / "ssn.xml";
    std::ofstream(path) << kOld;
    ASSERT_EQ(::chown(path.c_str(), c.owner, kPayroll), 0);
    // Readable by the group alone, besides its owner: what a change of group takes away.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    IXMLDOMDocumentPtr doc = Parse(kNew);
    EXPECT_FALSE(doc->allowOwnerChange());
    doc->setAllowOwnerChange(c.allowed);
    const std::optional<std::string> result = SaveAsNobody(doc, path, c.saver_groups);
    if (!result) GTEST_SKIP() << "cannot become nobody";
    const struct stat st = Lstat(path);
    if (c.refused) {
      EXPECT_EQ(*result, "80070005 Cannot save '" + path.string() +
                             "': Operation not permitted: the new file cannot keep the owner "
                             "(user " +
                             std::to_string(c.owner) +
                             ", group 1234) of the file it replaces, which is left as it was; a "
                             "host that accepts the change allows it with "
                             "setAllowOwnerChange(true)");
      EXPECT_EQ(ReadFile(path), kOld);
      EXPECT_EQ(st.st_uid, c.owner);
      EXPECT_EQ(st.st_gid, kPayroll);
    } else {
      EXPECT_EQ(*result, "");
      EXPECT_EQ(ReadFile(path), kNew);
      EXPECT_EQ(st.st_uid, c.new_owner);
      EXPECT_EQ(st.st_gid, c.new_group);
    }
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"ssn.xml"});
  }
}

TEST(DomFiles, LongNamesSaveAndNothingIsLeftBeside) {
  for (const std::size_t length : {243u, 250u, 255u}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string name = std::string(length - 4, 'n') + ".xml";
    const fs::path path = dir.path() / name;
    Parse(kNew)->save(path.string());
    Parse("<again/>")->save(path.string());
    EXPECT_EQ(ReadFile(path), "<again/>");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{name});
  }
}

TEST(DomFiles, FailingSavesLeaveTheOldFileAndNothingElse) {
  TempDir dir;
  const fs::path path = dir.path() / "doc.xml";
  std::ofstream(path) << kOld;
  // The file system refuses the write part of the way through: the file size limit, with its
  // signal ignored, makes write fail with EFBIG.
  IXMLDOMDocumentPtr large = LargeDocument();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {256 * 1024, 256 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    try {
      large->save(path.string());
    } catch (const _com_error& e) {
      _exit(e.Description() == "Cannot save '" + path.string() + "': File too large" ? 0 : 3);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(path), kOld);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"doc.xml"});
}

TEST(DomFiles, ASaveKilledWhileWritingLeavesOnlyTheOldFile) {
  TempDir dir;
  if (!HasUnnamedFiles(dir.path()))
    GTEST_SKIP() << "the file system of " << dir.path() << " has no unnamed temporary files";
  const fs::path path = dir.path() / "doc.xml";
  std::ofstream(path) << kOld;
  IXMLDOMDocumentPtr large = LargeDocument();
  constexpr rlim_t kLimit = 256 * 1024;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // At the file size limit the child stops itself in the middle of its write, to be killed
    // there: no timing decides where the save is when it dies.
    struct sigaction stop {};
    stop.sa_handler = [](int) { ::kill(::getpid(), SIGSTOP); };
    ::sigaction(SIGXFSZ, &stop, nullptr);
    const struct rlimit limit = {kLimit, kLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    try {
      large->save(path.string());
    } catch (...) {
      _exit(3);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  if (!WIFSTOPPED(status)) {
    ADD_FAILURE() << "the child did not stop in its write (status " << status << ")";
  } else {
    // The child holds a file in the directory with the data written so far.
    bool writing = false;
    const fs::path fds = "/proc/" + std::to_string(child) + "/fd";
    for (const auto& fd : fs::directory_iterator(fds)) {
      struct stat st {};
      const std::string link = fs::read_symlink(fd.path()).string();
      if (link.rfind(dir.path().string() + "/", 0) == 0 && ::stat(fd.path().c_str(), &st) == 0 &&
          static_cast<rlim_t>(st.st_size) == kLimit)
        writing = true;
    }
    EXPECT_TRUE(writing) << "no file being written found in " << fds;
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(ReadFile(path), kOld);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"doc.xml"});
}

TEST(DomFiles, SavesRemoveTheTemporaryFilesThatKilledSavesLeftAndNothingElse) {
  TempDir dir;
  const fs::path path = dir.path() / "doc.xml";
  const auto file = [&](const std::string& name) { std::ofstream(dir.path() / name) << "partial"; };
  // Left by killed saves: nobody holds them.
  file(".wagemill-0123abcd.tmp");
  file(".wagemill-ffffffff.tmp");
  // A save that still runs holds its file locked, here through another open file description.
  file(".wagemill-89abcdef.tmp");
  const int held = ::open((dir.path() / ".wagemill-89abcdef.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Not of the saves' naming, or not a file a save makes.
  const std::vector<std::string> kept_names = {".wagemill-0123ABCD.tmp", ".wagemill-0123abc.tmp",
                                               ".wagemill-0123abcd.tmp~", "x.wagemill-0123abcd.tmp",
                                               ".wagemill-0123abcde.tmp"};
  for (const std::string& name : kept_names) file(name);
  ASSERT_EQ(::mkfifo((dir.path() / ".wagemill-00000001.tmp").c_str(), 0600), 0);
  fs::create_directory(dir.path() / ".wagemill-00000002.tmp");
  file("outside.xml");
  fs::create_symlink("outside.xml", dir.path() / ".wagemill-00000003.tmp");

  std::vector<std::string> kept = Listing(dir.path());
  kept.erase(std::find(kept.begin(), kept.end(), ".wagemill-0123abcd.tmp"));
  kept.erase(std::find(kept.begin(), kept.end(), ".wagemill-ffffffff.tmp"));
  kept.push_back("doc.xml");
  std::sort(kept.begin(), kept.end());
  Parse(kNew)->save(path.string());
  EXPECT_EQ(ReadFile(path), kNew);
  EXPECT_EQ(Listing(dir.path()), kept);
  EXPECT_EQ(ReadFile(dir.path() / "outside.xml"), "partial");

  // Once its save has ended, the next save over an existing file removes it.
  ::close(held);
  kept.erase(std::find(kept.begin(), kept.end(), ".wagemill-89abcdef.tmp"));
  Parse("<again/>")->save(path.string());
  EXPECT_EQ(ReadFile(path), "<again/>");
  EXPECT_EQ(Listing(dir.path()), kept);
}

// A child process that sees an empty /proc, as on a system without it, running fn; it is
// stopped where fn stops it, or has ended.
struct WithoutProc {
  pid_t pid = -1;
  int status = 0;
};

// Nullopt when the child cannot hide /proc (no right to make a mount namespace).
std::optional<WithoutProc> RunWithoutProc(const std::function<void()>& fn) {
  WithoutProc run;
  run.pid = ::fork();
  if (run.pid < 0) return std::nullopt;
  if (run.pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0 || ::access("/proc/self", F_OK) == 0)
      _exit(2);
    fn();
    _exit(0);
  }
  EXPECT_EQ(::waitpid(run.pid, &run.status, WUNTRACED), run.pid);
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2) return std::nullopt;
  return run;
}

void Kill(const WithoutProc& run) {
  ::kill(run.pid, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(run.pid, &status, 0), run.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// The bytes a process has passed to write, from /proc/pid/io.
long long WrittenBytes(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

TEST(DomFiles, WithoutProcTheDataIsWrittenOnceAndAKilledSavesFileIsRemovedLater) {
  TempDir dir;
  if (!HasUnnamedFiles(dir.path()))
    GTEST_SKIP() << "the file system of " << dir.path() << " has no unnamed temporary files";
  const fs::path path = dir.path() / "doc.xml";
  std::ofstream(path) << kOld;
  IXMLDOMDocumentPtr large = LargeDocument();
  const std::string text = large->xml();

  // Unnamed files are made there, but cannot be given a name: the save writes a named one,
  // and only that. The child stops after the save, so that its count can be read.
  std::optional<WithoutProc> run = RunWithoutProc([&] {
    try {
      large->save(path.string());
    } catch (...) {
      _exit(3);
    }
    ::raise(SIGSTOP);
  });
  if (!run) GTEST_SKIP() << "cannot hide /proc from a child";
  ASSERT_TRUE(WIFSTOPPED(run->status)) << "the save failed (status " << run->status << ")";
  const long long written = WrittenBytes(run->pid);
  Kill(*run);
  EXPECT_GE(written, static_cast<long long>(text.size()));
  EXPECT_LT(written, static_cast<long long>(text.size() + text.size() / 2));
  EXPECT_EQ(ReadFile(path), text);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"doc.xml"});

  // Killed in the middle of writing that file, as the file size limit stops it there.
  constexpr rlim_t kLimit = 256 * 1024;
  std::ofstream(path) << kOld;
  run = RunWithoutProc([&] {
    struct sigaction stop {};
    stop.sa_handler = [](int) { ::kill(::getpid(), SIGSTOP); };
    ::sigaction(SIGXFSZ, &stop, nullptr);
    const struct rlimit limit = {kLimit, kLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
    try {
      large->save(path.string());
    } catch (...) {
      _exit(3);
    }
    _exit(1);
  });
  ASSERT_TRUE(run);
  ASSERT_TRUE(WIFSTOPPED(run->status))
      << "the child did not stop in its write (status " << run->status << ")";
  Kill(*run);
  std::vector<std::string> names = Listing(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind(".wagemill-", 0), 0u) << names[0];
  EXPECT_EQ(fs::file_size(dir.path() / names[0]), kLimit);
  EXPECT_EQ(ReadFile(path), kOld);
  // The next save, with /proc or without, removes it.
  Parse(kNew)->save(path.string());
  EXPECT_EQ(ReadFile(path), kNew);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"doc.xml"});
}

// What a save made durable, seen at the moment it did: what was synced, and the target then.
struct Sync {
  internal::Synced what;
  struct stat synced;
  std::optional<std::string> target;  // nullopt: no file of that name
};

// Records the syncs of the saves this thread makes while it lives.
class SyncRecorder {
 public:
  explicit SyncRecorder(fs::path target)
      : m_target(std::move(target)),
        m_before(internal::SetSyncObserver([this](internal::Synced what, int fd) {
          Sync sync{what, {}, std::nullopt};
          ::fstat(fd, &sync.synced);
          if (fs::exists(m_target)) sync.target = ReadFile(m_target);
          m_syncs.push_back(std::move(sync));
        })) {}
  ~SyncRecorder() { internal::SetSyncObserver(std::move(m_before)); }
  SyncRecorder(const SyncRecorder&) = delete;
  SyncRecorder& operator=(const SyncRecorder&) = delete;

  // Empty when the save synced its new file once, with all of its text, while the target still
  // held what it held (before), and then the target's folder once, with the target holding the
  // new text; otherwise what went wrong.
  std::string Fault(const std::optional<std::string>& before) const {
    const auto shown = [](const std::optional<std::string>& text) {
      return text ? "'" + *text + "'" : std::string("no file");
    };
    if (m_syncs.size() != 2 || m_syncs[0].what != internal::Synced::kFile ||
        m_syncs[1].what != internal::Synced::kFolder)
      return std::to_string(m_syncs.size()) + " syncs, not the file's then the folder's";
    const std::string after = ReadFile(m_target);
    const Sync& file = m_syncs[0];
    if (!S_ISREG(file.synced.st_mode) || file.synced.st_size != static_cast<off_t>(after.size()))
      return "the file synced holds " + std::to_string(file.synced.st_size) + " bytes, not " +
             std::to_string(after.size());
    if (file.target != before)
      return "when the file was synced, the target held " + shown(file.target) + ", not " +
             shown(before);
    const Sync& folder = m_syncs[1];
    struct stat dir {};
    ::stat(m_target.parent_path().c_str(), &dir);
    if (folder.synced.st_dev != dir.st_dev || folder.synced.st_ino != dir.st_ino)
      return "the folder synced is not the target's";
    if (folder.target != after)
      return "when the folder was synced, the target held " + shown(folder.target) +
             ", not the new text";
    return "";
  }

 private:
  const fs::path m_target;
  internal::SyncObserver m_before;
  std::vector<Sync> m_syncs;
};

class TypedDoc : public CDoc {
 protected:
  void DeclareNamespaces(CNode&) override {}
};

class TypedNode : public CNode {
 public:
  using CNode::AppendChild;
};

TEST(DomFiles, SavesSyncTheFileBeforeItTakesTheNameAndTheFolderAfter) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // the target's text, nullopt: no target
    std::function<void(const std::string& path)> save;
  };
  const Case cases[] = {
      {"a document saved as a new file", std::nullopt,
       [](const std::string& path) { Parse(kNew)->save(path); }},
      {"a document saved over a file", kOld,
       [](const std::string& path) { Parse(kNew)->save(path); }},
      {"a typed document saved over a file", kOld,
       [](const std::string& path) {
         TypedDoc doc;
         doc.SetRootElementName("urn:w2", "Root");
         TypedNode root;
         root.AppendChild(CNode::Element, "urn:w2", "v", "1");
         doc.Save(path, root);
       }},
      {"bytes saved as a new file", std::nullopt,
       [](const std::string& path) { SaveFileAtomically(path, "any bytes"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path path = dir.path() / "doc.xml";
    if (c.before) std::ofstream(path) << *c.before;
    SyncRecorder syncs(path);
    c.save(path.string());
    EXPECT_EQ(syncs.Fault(c.before), "");
  }

  // Without /proc the save writes a named temporary file, renamed over the target.
  TempDir dir;
  const fs::path path = dir.path() / "doc.xml";
  std::ofstream(path) << kOld;
  std::optional<WithoutProc> run = RunWithoutProc([&] {
    std::string fault;
    {
      SyncRecorder syncs(path);
      Parse(kNew)->save(path.string());
      fault = syncs.Fault(kOld);
    }
    if (!fault.empty()) {
      std::fprintf(stderr, "without /proc: %s\n", fault.c_str());
      _exit(1);
    }
  });
  if (!run) GTEST_SKIP() << "cannot hide /proc from a child";
  EXPECT_TRUE(WIFEXITED(run->status) && WEXITSTATUS(run->status) == 0) << run->status;
  EXPECT_EQ(ReadFile(path), kNew);
}

TEST(DomFiles, DocumentsWithoutARootElementAreNotSaved) {
  struct Case {
    const char* what;
    std::function<IXMLDOMDocumentPtr()> make;
  };
  const Case cases[] = {
      {"nothing added", [] { return CreateXMLDOMDocument(); }},
      {"the root removed, the declaration left",
       [] {
         IXMLDOMDocumentPtr doc = Parse("<?xml version='1.0'?><r><v/></r>");
         doc->removeChild(doc->documentElement());
         return doc;
       }},
      {"the root removed, a comment left",
       [] {
         IXMLDOMDocumentPtr doc = Parse("<!--c--><r/>");
         doc->removeChild(doc->documentElement());
         return doc;
       }},
      {"only an instruction",
       [] {
         IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
         doc->appendChild(doc->createProcessingInstruction("pi", "data"));
         return doc;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path path = dir.path() / "doc.xml";
    std::ofstream(path) << kOld;
    IXMLDOMDocumentPtr doc = c.make();
    ASSERT_FALSE(doc->documentElement());
    ExpectComError([&] { doc->save(path.string()); }, E_FAIL,
                   "Cannot save '" + path.string() + "': The document has no root element");
    ExpectComError([&] { doc->save((dir.path() / "new.xml").string()); }, E_FAIL,
                   "no root element");
    EXPECT_EQ(ReadFile(path), kOld);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"doc.xml"});
  }
}

// Opens the protected constructor that wraps a document's root element.
class Root : public CNode {
 public:
  explicit Root(IXMLDOMDocumentPtr doc) : CNode(doc) {}
};

TEST(DomFiles, PathsWithANulAreRefused) {
  TempDir dir;
  const fs::path victim = dir.path() / "victim.xml";
  const std::string path = victim.string() + std::string(1, '\0') + "/../x.xml";
  ExpectComError([&] { Parse(kNew)->save(path); }, E_INVALIDARG, "NUL");
  EXPECT_TRUE(Listing(dir.path()).empty());
  // Even when the part before the NUL names a file that would load.
  std::ofstream(victim) << kOld;
  // Refused as every other failed load is: false, the document unchanged, the reason kept.
  IXMLDOMDocumentPtr doc = Parse("<kept/>");
  EXPECT_FALSE(doc->load(path));
  EXPECT_EQ(doc->parseError()->reason(),
            "Cannot open '" + victim.string() + "\\0/../x.xml': The path holds a NUL character.");
  EXPECT_NE(doc->parseError()->errorCode(), 0);
  EXPECT_EQ(doc->xml(), "<kept/>");
  ExpectComError([&] { Parse(kNew)->save(path); }, E_INVALIDARG, "holds a NUL character");
  EXPECT_EQ(ReadFile(victim), kOld);
  // A stylesheet is loaded by path too.
  std::ofstream(victim) << "<xsl:stylesheet version='1.0' "
                           "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'/>";
  Root root(Parse("<r/>"));
  try {
    root.Transform(path);
    ADD_FAILURE() << "a stylesheet path with a NUL was read";
  } catch (const CXmlException& e) {
    EXPECT_NE(e.GetMessage().find("The path holds a NUL character"), std::string::npos)
        << e.GetMessage();
  }
}

TEST(DomFiles, LoadRefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.path() / "sub");
  struct Case {
    fs::path path;
    std::string reason;
  };
  const Case cases[] = {
      {fifo, "Cannot read '" + fifo.string() + "': Not a regular file (a FIFO)."},
      {"/dev/null", "Cannot read '/dev/null': Not a regular file (a character device)."},
      {dir.path() / "sub", "Cannot read '" + (dir.path() / "sub").string() + "': Is a directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FailedLoadReason(c.path), c.reason);
  }
  // A link to a regular file still loads.
  std::ofstream(dir.path() / "doc.xml") << kOld;
  fs::create_symlink("doc.xml", dir.path() / "link");
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  ASSERT_TRUE(doc->load((dir.path() / "link").string())) << doc->parseError()->reason();
  EXPECT_EQ(doc->xml(), kOld);
}

}  // namespace
}  // namespace nexloS
