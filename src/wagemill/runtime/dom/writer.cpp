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

}  // namespace

std::string Serialise(const IXMLDOMNode* n) {
  Sink sink;
  Writer(sink).Write(n);
  return sink.Take();
}

void SaveAtomically(const IXMLDOMNode* n, const std::string& path) {
  const auto fail = [&](int err) {
    Fail(FromErrno(err), "Cannot save '" + path + "': " + SystemReason(err));
  };
  if (path.empty()) fail(ENOENT);
  // The temporary file sits beside the target so that the rename cannot cross file systems.
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
    temp = path + suffix;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 16)) fail(errno);
  }
  const auto abandon = [&] {
    ::close(fd);
    ::unlink(temp.c_str());
  };
  try {
    Sink sink(fd);
    Writer(sink).Write(n);
    sink.Flush();
  } catch (int err) {
    abandon();
    fail(err);
  } catch (...) {
    abandon();
    throw;
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    abandon();
    fail(err);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    fail(err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    fail(err);
  }
}

}  // namespace dom

CString IXMLDOMNode::xml() const { return dom::Serialise(this); }

void IXMLDOMDocument::save(const CString& sPath) const { dom::SaveAtomically(this, sPath); }

}  // namespace nexloS
