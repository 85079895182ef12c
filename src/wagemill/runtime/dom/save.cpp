// The file save: a document, or bytes made as it goes, written to a temporary file beside the
// target and renamed over it, durable before the rename.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/save.h"

namespace nexloS {
namespace dom {
namespace {

thread_local internal::SyncObserver t_syncObserver;

// fsync, as the tests see it: a sync done is reported to this thread's observer.
int Sync(int fd, internal::Synced what) {
  const int result = ::fsync(fd);
  if (result == 0 && t_syncObserver) t_syncObserver(what, fd);
  return result;
}

// A system call's failure inside the file writing steps, caught where the message is made.
struct SystemError {
  int err;
};

std::string SystemReason(int err) { return std::strerror(err); }

HRESULT FromErrno(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      return E_ACCESSDENIED;
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

// Shows an embedded NUL, which would otherwise end the description there.
std::string Printable(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  void Reset(int fd) {
    Close();
    m_fd = fd;
  }
  // Returns close's errno, or 0.
  int Close() {
    const int fd = m_fd;
    m_fd = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int m_fd;
};

// A save's temporary file is named ".wagemill-" + 8 hex digits + ".tmp". The save holds an
// flock on it from before it has that name until it is renamed into place, so a file of that
// name that nobody holds locked is what a killed save left behind, and the next save into the
// directory removes it.
constexpr std::string_view kTempPrefix = ".wagemill-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempDigits = 8;

bool IsTempName(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size() ||
      name.substr(0, kTempPrefix.size()) != kTempPrefix ||
      name.substr(kTempPrefix.size() + kTempDigits) != kTempSuffix)
    return false;
  for (const char c : name.substr(kTempPrefix.size(), kTempDigits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Marks fd's file as a live save's. Where the file system has no locks, the sweep cannot take
// one either and so removes nothing.
void Lock(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Writes the document to a temporary file in the target's directory and renames it over the
// target, so that readers see the old file or the new one and a failure leaves the old one.
class FileSave {
 public:
  FileSave(const IXMLDOMNode* doc, const std::string& path, bool allow_owner_change,
           const std::string* text, const std::function<void(const SavePut&)>* produce = nullptr)
      : m_doc(doc),
        m_path(path),
        m_allowOwnerChange(allow_owner_change),
        m_text(text),
        m_produce(produce) {}

  void Run() {
    if (m_path.find('\0') != std::string::npos)
      Fail(E_INVALIDARG, "Cannot save '" + Printable(m_path) + "': The path holds a NUL character");
    if (m_path.empty()) FailWith(ENOENT);
    if (m_doc && !HasRootElement())
      Fail(E_FAIL, "Cannot save '" + m_path + "': The document has no root element");
    Resolve();
    const std::size_t slash = m_target.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : m_target.substr(0, slash);
    m_name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    // Every later step names files relative to this directory, so all of them act on the same
    // one even if its path changes meanwhile.
    m_dir.Reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (m_dir.get() < 0) FailWith(errno);
    if (!SaveUnnamed()) SaveNamed();
    RemoveLeftovers();
    SyncDirectory();
  }

 private:
  static constexpr int kMaxLinks = 40;  // as the kernel's own limit
  static constexpr int kAttempts = 16;

  [[noreturn]] void FailWith(int err) const {
    Fail(FromErrno(err), "Cannot save '" + m_path + "': " + SystemReason(err));
  }

  bool HasRootElement() const {
    for (const IXMLDOMNode* c = Impl::PeekFirstChild(m_doc); c; c = Impl::Next(c))
      if (Impl::Type(c) == NODE_ELEMENT) return true;
    return false;
  }

  // Follows symbolic links to the file they name, which is then replaced while the links stay.
  void Resolve() {
    std::string p = m_path;
    for (int links = 0;; ++links) {
      if (::lstat(p.c_str(), &m_st) != 0) {
        if (errno != ENOENT) FailWith(errno);
        m_target = p;  // new, or named by a dangling link
        return;
      }
      if (!S_ISLNK(m_st.st_mode)) break;
      if (links == kMaxLinks) FailWith(ELOOP);
      std::string to = ReadLink(p);
      if (to.front() != '/') {
        const std::size_t slash = p.rfind('/');
        if (slash != std::string::npos) to.insert(0, p, 0, slash + 1);
      }
      p = std::move(to);
    }
    m_target = p;
    m_exists = true;
    if (S_ISDIR(m_st.st_mode)) FailWith(EISDIR);
    if (!S_ISREG(m_st.st_mode)) {
      const std::string what = p == m_path ? std::string(KindOf(m_st.st_mode))
                                           : "'" + p + "' is " + KindOf(m_st.st_mode);
      Fail(E_FAIL, "Cannot save '" + m_path + "': Not a regular file (" + what + ")");
    }
  }

  std::string ReadLink(const std::string& link) const {
    std::string to(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(link.c_str(), to.data(), to.size());
      if (n < 0) FailWith(errno);
      if (static_cast<std::size_t>(n) < to.size()) {
        to.resize(static_cast<std::size_t>(n));
        if (to.empty()) FailWith(ENOENT);
        return to;
      }
      to.resize(to.size() * 2);
    }
  }

  mode_t CreationMode() const { return m_exists ? m_st.st_mode & 0777 : 0666; }

  static std::string TempName(std::random_device& random) {
    // Short, so that any name the target may have still leaves room for it.
    char digits[kTempDigits + 1];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
    return std::string(kTempPrefix) + digits + std::string(kTempSuffix);
  }

  // Writes through a file that has no name until it is complete, so that a crash while writing
  // leaves nothing behind. Returns false, having written nothing, where the system cannot make
  // such a file or give it a name.
  bool SaveUnnamed() {
    Descriptor fd(::openat(m_dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, CreationMode()));
    if (fd.get() < 0) {
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
      FailWith(errno);
    }
    // The name comes through /proc (linkat's AT_EMPTY_PATH needs a privilege). It is looked for
    // before the data is written, so that without it the data is written once, to a named file.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
    struct stat by_proc, opened;
    if (::stat(proc.c_str(), &by_proc) != 0 || ::fstat(fd.get(), &opened) != 0 ||
        !SameFile(by_proc, opened))
      return false;
    Lock(fd.get());
    Fill(fd.get());
    // A new target is named at once, complete: no other name is ever made.
    if (!m_exists) {
      if (::linkat(AT_FDCWD, proc.c_str(), m_dir.get(), m_name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
      // Made by someone else meanwhile: it is replaced, as it would have been a moment later.
      if (errno != EEXIST) FailWith(errno);
    }
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      m_temp = TempName(random);
      if (::linkat(AT_FDCWD, proc.c_str(), m_dir.get(), m_temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
        break;
      const int err = errno;
      m_temp.clear();
      if (err == EEXIST && attempt < kAttempts) continue;
      FailWith(err);
    }
    // The descriptor, and with it the lock, goes after the rename. Its close reports nothing
    // about the data, which fsync has already stored.
    Publish();
    return true;
  }

  // The fallback: a named temporary file, removed on every failure; one that a kill leaves
  // behind is removed by a later save.
  void SaveNamed() {
    std::random_device random;
    Descriptor fd;
    for (int attempt = 0;; ++attempt) {
      if (attempt > kAttempts) FailWith(EEXIST);
      m_temp = TempName(random);
      fd.Reset(::openat(m_dir.get(), m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        CreationMode()));
      if (fd.get() < 0) {
        const int err = errno;
        m_temp.clear();
        if (err == EEXIST) continue;
        FailWith(err);
      }
      Lock(fd.get());
      // Between its creation and the lock, another save may have taken it for a leftover.
      struct stat opened, named;
      if (::fstat(fd.get(), &opened) == 0 &&
          ::fstatat(m_dir.get(), m_temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameFile(opened, named))
        break;
      fd.Close();
      m_temp.clear();
    }
    try {
      Fill(fd.get());
    } catch (...) {
      Discard();
      throw;
    }
    Publish();
  }

  // Writes the document and gives the file the target's owner and mode, reporting a system
  // failure as a _com_error.
  void Fill(int fd) const {
    try {
      if (m_exists) KeepOwner(fd);
      if (const int err = WriteDocument(fd, m_doc, m_text, m_produce)) throw SystemError{err};
      // After writing, which clears set-user-ID and set-group-ID bits.
      if (m_exists && ::fchmod(fd, m_st.st_mode & 07777) != 0) throw SystemError{errno};
      if (Sync(fd, internal::Synced::kFile) != 0) throw SystemError{errno};
    } catch (const SystemError& e) {
      FailWith(e.err);
    }
  }

  // Before any data is written, so that the new file never lets others read more than the old.
  // A file that would change hands silently (and a group that could read it that no longer
  // could) is refused, unless the host allowed it.
  void KeepOwner(int fd) const {
    struct stat now;
    if (::fstat(fd, &now) != 0) throw SystemError{errno};
    if (now.st_uid == m_st.st_uid && now.st_gid == m_st.st_gid) return;
    if (::fchown(fd, m_st.st_uid, m_st.st_gid) == 0) return;
    const int err = errno;
    if (err != EPERM && err != EINVAL) throw SystemError{err};
    if (!m_allowOwnerChange)
      Fail(FromErrno(err), "Cannot save '" + m_path + "': " + SystemReason(err) +
                               ": the new file cannot keep the owner (user " +
                               std::to_string(m_st.st_uid) + ", group " +
                               std::to_string(m_st.st_gid) +
                               ") of the file it replaces, which is left as it was; a host that "
                               "accepts the change allows it with setAllowOwnerChange(true)");
    // Without the right to give the file away, the group may still be one of the saver's.
    if (now.st_gid != m_st.st_gid && ::fchown(fd, static_cast<uid_t>(-1), m_st.st_gid) != 0 &&
        errno != EPERM && errno != EINVAL)
      throw SystemError{errno};
  }

  void Discard() {
    if (!m_temp.empty()) ::unlinkat(m_dir.get(), m_temp.c_str(), 0);
    m_temp.clear();
  }

  [[noreturn]] void Abandon(int err) {
    Discard();
    FailWith(err);
  }

  void Publish() {
    if (::renameat(m_dir.get(), m_temp.c_str(), m_dir.get(), m_name.c_str()) != 0) Abandon(errno);
    m_temp.clear();
  }

  // Removes the temporary files that killed saves left in the directory: those of our naming
  // that are regular files and that nobody holds locked. Anything it cannot be sure of stays.
  void RemoveLeftovers() const {
    const int listing = ::openat(m_dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (!d) {
      ::close(listing);
      return;
    }
    while (const dirent* entry = ::readdir(d)) {
      if (!IsTempName(entry->d_name) || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN))
        continue;
      Descriptor fd(::openat(m_dir.get(), entry->d_name,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      struct stat opened, named;
      if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
          ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        continue;
      // Still the file locked, not one a live save has made since under the same name.
      if (::fstatat(m_dir.get(), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameFile(opened, named))
        ::unlinkat(m_dir.get(), entry->d_name, 0);
    }
    ::closedir(d);
  }

  // Makes the rename itself durable. A directory that cannot be opened for reading is left to
  // the system: the file is in place.
  void SyncDirectory() const {
    Descriptor d(::openat(m_dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() < 0) return;
    if (Sync(d.get(), internal::Synced::kFolder) != 0 && errno != EINVAL) FailWith(errno);
  }

  const IXMLDOMNode* m_doc;
  const std::string& m_path;
  const bool m_allowOwnerChange;
  const std::string* m_text;
  const std::function<void(const SavePut&)>* m_produce;
  std::string m_target;  // the file replaced, after following links
  std::string m_name;    // its name in m_dir
  std::string m_temp;    // the temporary file's name in m_dir, while it has one
  Descriptor m_dir;
  struct stat m_st {};
  bool m_exists = false;
};

}  // namespace

void SaveAtomically(const IXMLDOMNode* n, const std::string& path, bool allow_owner_change,
                    const std::string* text) {
  FileSave(n, path, allow_owner_change, text).Run();
}

void SaveProduced(const std::string& path, bool allow_owner_change,
                  const std::function<void(const SavePut& put)>& produce) {
  FileSave(nullptr, path, allow_owner_change, nullptr, &produce).Run();
}

}  // namespace dom

void SaveFileAtomically(const CString& sPath, const CString& sBytes, bool bAllowOwnerChange) {
  dom::FileSave(nullptr, sPath, bAllowOwnerChange, &sBytes).Run();
}

namespace internal {

SyncObserver SetSyncObserver(SyncObserver observer) {
  return std::exchange(dom::t_syncObserver, std::move(observer));
}

}  // namespace internal

void IXMLDOMDocument::save(const CString& sPath) const {
  dom::SaveAtomically(this, sPath, dom::Impl::State(this)->allow_owner_change);
}

bool IXMLDOMDocument::allowOwnerChange() const noexcept {
  return dom::Impl::State(this)->allow_owner_change;
}

void IXMLDOMDocument::setAllowOwnerChange(bool bAllow) noexcept {
  dom::Impl::State(this)->allow_owner_change = bAllow;
}

}  // namespace nexloS
