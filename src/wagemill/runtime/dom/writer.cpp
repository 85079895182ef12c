// Serialisation: UTF-8, no layout of its own, namespace declarations written where the names
// need them, iterative so that trees of any depth are written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "wagemill/runtime/dom/impl.h"

namespace nexloS {
namespace dom {
namespace {

// Collects output in a buffer and, when writing a file, hands it on in large blocks.
class Sink {
 public:
  explicit Sink(int fd = -1) : m_fd(fd) {}
  void Put(std::string_view s) {
    m_buffer.append(s);
    if (m_fd >= 0 && m_buffer.size() >= kBlock) Flush();
  }
  void Put(char c) {
    m_buffer.push_back(c);
    if (m_fd >= 0 && m_buffer.size() >= kBlock) Flush();
  }
  void Flush() {
    std::size_t done = 0;
    while (done < m_buffer.size()) {
      const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw errno;
      done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
  }
  std::string Take() { return std::move(m_buffer); }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  int m_fd;
  std::string m_buffer;
};

[[noreturn]] void FailCharacter(std::uint32_t cp) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  Fail(E_FAIL, std::string("The document holds the character ") + code +
                   ", which XML 1.0 cannot represent");
}

// Escapes for text content or, when in_attribute, for a double-quoted attribute value.
// Carriage returns, and in attributes tabs and line feeds, are written as references so that
// they read back as they are.
void PutEscaped(Sink& out, std::string_view s, bool in_attribute) {
  std::uint32_t bad;
  if (!IsXmlText(s, &bad)) FailCharacter(bad);
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char* ref = nullptr;
    switch (s[i]) {
      case '&':
        ref = "&amp;";
        break;
      case '<':
        ref = "&lt;";
        break;
      case '>':
        ref = "&gt;";
        break;
      case '\r':
        ref = "&#13;";
        break;
      case '"':
        if (in_attribute) ref = "&quot;";
        break;
      case '\n':
        if (in_attribute) ref = "&#10;";
        break;
      case '\t':
        if (in_attribute) ref = "&#9;";
        break;
      default:
        break;
    }
    if (ref) {
      out.Put(s.substr(from, i - from));
      out.Put(ref);
      from = i + 1;
    }
  }
  out.Put(s.substr(from));
}

void PutRaw(Sink& out, std::string_view s) {
  std::uint32_t bad;
  if (!IsXmlText(s, &bad)) FailCharacter(bad);
  out.Put(s);
}

class Writer {
 public:
  explicit Writer(Sink& out) : m_out(out) {}

  void Write(const IXMLDOMNode* root) {
    const IXMLDOMNode* cur = root;
    for (;;) {
      if (const IXMLDOMNode* child = Open(cur)) {
        cur = child;
        continue;
      }
      for (;;) {
        if (cur == root) return;
        if (const IXMLDOMNode* next = Impl::Next(cur)) {
          cur = next;
          break;
        }
        cur = Impl::Parent(cur);
        Close(cur);
      }
    }
  }

 private:
  struct Binding {
    std::string_view prefix;
    std::string_view uri;
  };

  // Writes the start of n (all of it when n has no children) and returns the first child to
  // descend into, or null.
  const IXMLDOMNode* Open(const IXMLDOMNode* n) {
    switch (Impl::Type(n)) {
      case NODE_ELEMENT:
        return OpenElement(Impl::AsElement(n));
      case NODE_TEXT:
        PutEscaped(m_out, Impl::Str(n), false);
        return nullptr;
      case NODE_CDATA_SECTION:
        PutCdata(Impl::Str(n));
        return nullptr;
      case NODE_COMMENT: {
        const std::string_view s = Impl::Str(n);
        if (s.find("--") != std::string_view::npos || (!s.empty() && s.back() == '-'))
          Fail(E_FAIL, "A comment cannot hold '--' or end with '-'");
        m_out.Put("<!--");
        PutRaw(m_out, s);
        m_out.Put("-->");
        return nullptr;
      }
      case NODE_PROCESSING_INSTRUCTION:
        PutInstruction(n);
        return nullptr;
      case NODE_ATTRIBUTE:
        m_out.Put(Impl::Name(n)->qname());
        m_out.Put("=\"");
        PutEscaped(m_out, Impl::Str(n), true);
        m_out.Put('"');
        return nullptr;
      case NODE_DOCUMENT: {
        const IXMLDOMNode* first = Impl::PeekFirstChild(n);
        if (first && IsDeclaration(first)) {
          PutXmlDeclaration(first);
          first = Impl::Next(first);
        }
        return first;
      }
      default:
        return Impl::PeekFirstChild(n);
    }
  }

  static bool IsDeclaration(const IXMLDOMNode* n) {
    return Impl::Type(n) == NODE_PROCESSING_INSTRUCTION && Impl::Name(n)->qname() == "xml";
  }

  void PutXmlDeclaration(const IXMLDOMNode* pi) {
    // The text is written as UTF-8 whatever encoding the declaration named when it was read.
    m_out.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"");
    const std::string_view data = Impl::Str(pi);
    const std::size_t sd = data.find("standalone");
    if (sd != std::string_view::npos)
      m_out.Put(data.find("yes", sd) != std::string_view::npos ? " standalone=\"yes\""
                                                               : " standalone=\"no\"");
    m_out.Put("?>\n");
  }

  void PutInstruction(const IXMLDOMNode* n) {
    if (IsDeclaration(n))
      Fail(E_FAIL, "The XML declaration can only stand at the start of a document");
    const std::string_view data = Impl::Str(n);
    if (data.find("?>") != std::string_view::npos)
      Fail(E_FAIL, "The data of a processing instruction cannot hold '?>'");
    m_out.Put("<?");
    m_out.Put(Impl::Name(n)->qname());
    if (!data.empty()) {
      m_out.Put(' ');
      PutRaw(m_out, data);
    }
    m_out.Put("?>");
  }

  void PutCdata(std::string_view s) {
    // "]]>" cannot stand inside a section: it is split over two, keeping the text.
    m_out.Put("<![CDATA[");
    std::size_t from = 0, at;
    while ((at = s.find("]]>", from)) != std::string_view::npos) {
      PutRaw(m_out, s.substr(from, at + 2 - from));
      m_out.Put("]]><![CDATA[");
      from = at + 2;
    }
    PutRaw(m_out, s.substr(from));
    m_out.Put("]]>");
  }

  bool Lookup(std::string_view prefix, std::string_view* uri) const {
    for (auto it = m_scope.rbegin(); it != m_scope.rend(); ++it) {
      if (it->prefix == prefix) {
        *uri = it->uri;
        return true;
      }
    }
    if (prefix.empty()) {
      *uri = std::string_view();
      return true;
    }
    if (prefix == "xml") {
      *uri = kXmlNamespace;
      return true;
    }
    return false;
  }

  bool Bound(std::string_view prefix, std::string_view uri) const {
    std::string_view current;
    return Lookup(prefix, &current) && current == uri;
  }

  void PutNamespaceDeclaration(std::string_view prefix, std::string_view uri) {
    m_out.Put(prefix.empty() ? " xmlns=\"" : " xmlns:");
    if (!prefix.empty()) {
      m_out.Put(prefix);
      m_out.Put("=\"");
    }
    PutEscaped(m_out, uri, true);
    m_out.Put('"');
  }

  // A declaration attribute that binds the element's own prefix to another namespace: writing
  // it would move the element out of its namespace on reading back.
  static bool Contradicts(const IXMLDOMNode* declaration, const QName* element) {
    std::string_view declared;
    return DeclaredPrefix(Impl::Name(declaration), &declared) && declared == element->prefix() &&
           Impl::Str(declaration) != element->uri();
  }

  const IXMLDOMNode* OpenElement(const IXMLDOMElement* e) {
    const QName* name = Impl::Name(e);
    m_marks.push_back(m_scope.size());
    m_out.Put('<');
    m_out.Put(name->qname());
    // Declarations written as attributes bind first, except one that would contradict the
    // element's own namespace: the element's name wins, so that it reads back as it is.
    std::string_view declared;
    for (const IXMLDOMNode* a = Impl::FirstAttr(e); a; a = Impl::Next(a))
      if (DeclaredPrefix(Impl::Name(a), &declared) && !Contradicts(a, name))
        m_scope.push_back({declared, Impl::Str(a)});
    if (name->prefix() != "xml" && !Bound(name->prefix(), name->uri())) {
      PutNamespaceDeclaration(name->prefix(), name->uri());
      m_scope.push_back({name->prefix(), name->uri()});
    }
    for (const IXMLDOMNode* a = Impl::FirstAttr(e); a; a = Impl::Next(a)) {
      const QName* an = Impl::Name(a);
      if (DeclaredPrefix(an, &declared)) {
        if (Contradicts(a, name)) continue;
      } else if (!an->uri().empty() && !an->prefix().empty() && an->prefix() != "xml" &&
                 !Bound(an->prefix(), an->uri())) {
        PutNamespaceDeclaration(an->prefix(), an->uri());
        m_scope.push_back({an->prefix(), an->uri()});
      }
      m_out.Put(' ');
      m_out.Put(an->qname());
      m_out.Put("=\"");
      PutEscaped(m_out, Impl::Str(a), true);
      m_out.Put('"');
    }
    if (Impl::HasEmbeddedText(e)) {
      m_out.Put('>');
      PutEscaped(m_out, Impl::Str(e), false);
      CloseElement(e);
      return nullptr;
    }
    if (const IXMLDOMNode* first = Impl::PeekFirstChild(e)) {
      m_out.Put('>');
      return first;
    }
    m_out.Put("/>");
    m_scope.resize(m_marks.back());
    m_marks.pop_back();
    return nullptr;
  }

  void CloseElement(const IXMLDOMNode* e) {
    m_out.Put("</");
    m_out.Put(Impl::Name(e)->qname());
    m_out.Put('>');
    m_scope.resize(m_marks.back());
    m_marks.pop_back();
  }

  void Close(const IXMLDOMNode* n) {
    if (Impl::Type(n) == NODE_ELEMENT) CloseElement(n);
  }

  Sink& m_out;
  std::vector<Binding> m_scope;
  std::vector<std::size_t> m_marks;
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

// Writes the document to a temporary file in the target's directory and renames it over the
// target, so that readers see the old file or the new one and a failure leaves the old one.
class FileSave {
 public:
  FileSave(const IXMLDOMNode* doc, const std::string& path) : m_doc(doc), m_path(path) {}

  void Run() {
    if (m_path.find('\0') != std::string::npos)
      Fail(E_INVALIDARG, "Cannot save '" + Printable(m_path) + "': The path holds a NUL character");
    if (m_path.empty()) FailWith(ENOENT);
    if (!HasRootElement())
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
    char name[32];
    std::snprintf(name, sizeof name, ".wagemill-%08x.tmp", static_cast<unsigned>(random()));
    return name;
  }

  // Writes through a file that has no name until it is complete, so that a crash leaves nothing
  // behind. Returns false, having changed nothing, where the system cannot.
  bool SaveUnnamed() {
    Descriptor fd(::openat(m_dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, CreationMode()));
    if (fd.get() < 0) {
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
      FailWith(errno);
    }
    Fill(fd.get());
    const std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      m_temp = TempName(random);
      if (::linkat(AT_FDCWD, proc.c_str(), m_dir.get(), m_temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
        break;
      const int err = errno;
      m_temp.clear();
      if (err == EEXIST && attempt < kAttempts) continue;
      // No /proc to link through.
      if (err == ENOENT || err == EOPNOTSUPP || err == EINVAL) return false;
      FailWith(err);
    }
    if (const int err = fd.Close()) Abandon(err);
    Publish();
    return true;
  }

  // The fallback: a named temporary file, removed on every failure.
  void SaveNamed() {
    std::random_device random;
    Descriptor fd;
    for (int attempt = 0; fd.get() < 0; ++attempt) {
      m_temp = TempName(random);
      fd.Reset(::openat(m_dir.get(), m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        CreationMode()));
      if (fd.get() < 0) {
        const int err = errno;
        m_temp.clear();
        if (err != EEXIST || attempt == kAttempts) FailWith(err);
      }
    }
    try {
      Fill(fd.get());
    } catch (...) {
      fd.Close();
      Discard();
      throw;
    }
    if (const int err = fd.Close()) Abandon(err);
    Publish();
  }

  // Writes the document and gives the file the target's owner and mode, reporting a system
  // failure as a _com_error.
  void Fill(int fd) const {
    try {
      if (m_exists) KeepOwner(fd);
      Sink sink(fd);
      Writer(sink).Write(m_doc);
      sink.Flush();
      // After writing, which clears set-user-ID and set-group-ID bits.
      if (m_exists && ::fchmod(fd, m_st.st_mode & 07777) != 0) throw errno;
      if (::fsync(fd) != 0) throw errno;
    } catch (int err) {
      FailWith(err);
    }
  }

  // Before any data is written, so that the new file never lets others read more than the old.
  void KeepOwner(int fd) const {
    struct stat now;
    if (::fstat(fd, &now) != 0) throw errno;
    if (now.st_uid == m_st.st_uid && now.st_gid == m_st.st_gid) return;
    if (::fchown(fd, m_st.st_uid, m_st.st_gid) == 0) return;
    // Without the right to give the file away, the group may still be one of the saver's.
    if (errno != EPERM && errno != EINVAL) throw errno;
    if (now.st_gid != m_st.st_gid && ::fchown(fd, static_cast<uid_t>(-1), m_st.st_gid) != 0 &&
        errno != EPERM && errno != EINVAL)
      throw errno;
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

  // Makes the rename itself durable. A directory that cannot be opened for reading is left to
  // the system: the file is in place.
  void SyncDirectory() const {
    Descriptor d(::openat(m_dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() < 0) return;
    if (::fsync(d.get()) != 0 && errno != EINVAL) FailWith(errno);
  }

  const IXMLDOMNode* m_doc;
  const std::string& m_path;
  std::string m_target;  // the file replaced, after following links
  std::string m_name;    // its name in m_dir
  std::string m_temp;    // the temporary file's name in m_dir, while it has one
  Descriptor m_dir;
  struct stat m_st {};
  bool m_exists = false;
};

}  // namespace

std::string Serialise(const IXMLDOMNode* n) {
  Sink sink;
  Writer(sink).Write(n);
  return sink.Take();
}

void SaveAtomically(const IXMLDOMNode* n, const std::string& path) { FileSave(n, path).Run(); }

}  // namespace dom

CString IXMLDOMNode::xml() const { return dom::Serialise(this); }

void IXMLDOMDocument::save(const CString& sPath) const { dom::SaveAtomically(this, sPath); }

}  // namespace nexloS
