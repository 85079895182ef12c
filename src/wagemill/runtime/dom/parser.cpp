// Parsing: libxml2's SAX2 push parser, building our nodes directly from its callbacks.
//
// Secure defaults: a DOCTYPE is refused as soon as the parser reports it (so no DTD, no entity
// declaration and no external subset is ever read), only the predefined entities exist, nothing
// is fetched, and nesting deeper than kMaxDepth elements is refused. libxml2 reports its errors
// to us alone and we keep the first one, which is the one that explains the failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/libxml.h"

namespace nexloS {
namespace dom {
namespace {

constexpr int kMaxDepth = 256;
constexpr std::size_t kReadChunk = 256 * 1024;

// Our own failures, told apart from libxml2's error codes by their sign.
constexpr long kErrFile = -1;
constexpr long kErrDoctype = -2;
constexpr long kErrDepth = -3;

struct NameKey {
  const xmlChar* local;
  const xmlChar* prefix;
  const xmlChar* uri;
  bool operator==(const NameKey& o) const {
    return local == o.local && prefix == o.prefix && uri == o.uri;
  }
};
struct NameKeyHash {
  std::size_t operator()(const NameKey& k) const {
    auto h = reinterpret_cast<std::uintptr_t>(k.local);
    h = h * 31 + reinterpret_cast<std::uintptr_t>(k.prefix);
    h = h * 31 + reinterpret_cast<std::uintptr_t>(k.uri);
    return std::hash<std::uintptr_t>()(h);
  }
};

// Without entity substitution libxml2 hands back every '&' of an attribute value, a namespace
// declaration included, re-escaped as "&#38;"; with DTDs refused nothing else can leave an '&'.
std::string Unescaped(std::string_view value) {
  std::string out;
  if (value.find('&') == std::string_view::npos) return std::string(value);
  out.reserve(value.size());
  for (std::size_t k = 0; k < value.size(); ++k) {
    if (value.compare(k, 5, "&#38;") == 0) {
      out += '&';
      k += 4;
    } else {
      out += value[k];
    }
  }
  return out;
}

class Builder {
 public:
  Builder() : m_holder(Impl::NewFragment()) { m_current = m_holder.GetInterfacePtr(); }
  ~Builder() {
    for (auto& entry : m_names) ReleaseName(entry.second);
  }

  IXMLDOMNode* Holder() const { return m_holder.GetInterfacePtr(); }
  bool Failed() const { return m_failed; }
  long Code() const { return m_code; }
  long Line() const { return m_line; }
  long Column() const { return m_column; }
  const std::string& Reason() const { return m_reason; }

  void SetContext(xmlParserCtxtPtr ctxt) { m_ctxt = ctxt; }

  // Records the first failure and stops the parser.
  void Fail(long code, std::string message, long line, long column) {
    if (!m_failed) {
      m_failed = true;
      m_code = code;
      m_line = line;
      m_column = column;
      m_reason = std::move(message);
    }
    if (m_ctxt) xmlStopParser(m_ctxt);
  }
  void FailHere(long code, std::string message) {
    long line = m_ctxt ? xmlSAX2GetLineNumber(m_ctxt) : 0;
    long column = m_ctxt ? xmlSAX2GetColumnNumber(m_ctxt) : 0;
    Fail(code, std::move(message), line, column);
  }

  void StartElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                    const xmlChar** attributes) {
    if (m_failed) return;
    if (++m_depth > kMaxDepth) {
      FailHere(kErrDepth, "The document nests elements more than " + std::to_string(kMaxDepth) +
                              " levels deep");
      return;
    }
    Flush(false);
    m_sawElement = true;
    IXMLDOMElement* e = Impl::NewElement(Name(local, prefix, uri));
    Impl::LinkPrivate(m_current, e, nullptr);
    for (int i = 0; i < nb_namespaces; ++i) {
      const xmlChar* p = namespaces[2 * i];
      const xmlChar* u = namespaces[2 * i + 1];
      const std::string qname = p ? "xmlns:" + std::string(Chars(p)) : std::string("xmlns");
      const std::string value = Unescaped(u ? Chars(u) : "");
      Impl::LinkPrivate(e, Impl::NewAttr(InternName(kXmlnsNamespace, qname), value), nullptr);
    }
    for (int i = 0; i < nb_attributes; ++i) {
      const xmlChar** a = attributes + 5 * i;
      const std::string value =
          Unescaped(std::string_view(Chars(a[3]), static_cast<std::size_t>(a[4] - a[3])));
      Impl::LinkPrivate(e, Impl::NewAttr(Name(a[0], a[1], a[2]), value), nullptr);
    }
    m_current = e;
  }

  void EndElement() {
    if (m_failed) return;
    Flush(true);
    m_current = Impl::Parent(m_current);
    --m_depth;
  }

  void Characters(const xmlChar* ch, int len, bool cdata) {
    if (m_failed) return;
    if (!m_pending.empty() && m_pendingCdata != cdata) Flush(false);
    m_pendingCdata = cdata;
    m_pending.append(Chars(ch), static_cast<std::size_t>(len));
  }

  void Comment(const xmlChar* value) {
    if (m_failed) return;
    Flush(false);
    Impl::LinkPrivate(m_current, Impl::NewCharData(NODE_COMMENT, value ? Chars(value) : ""),
                      nullptr);
  }

  void ProcessingInstruction(const xmlChar* target, const xmlChar* data) {
    if (m_failed) return;
    Flush(false);
    Impl::LinkPrivate(m_current,
                      Impl::NewProcInstr(InternName({}, Chars(target)), data ? Chars(data) : ""),
                      nullptr);
  }

  bool SawElement() const { return m_sawElement; }
  bool HasDeclaration() const { return m_hasDeclaration; }
  void SetDeclaration(bool has) { m_hasDeclaration = has; }

  // The declaration is not reported by SAX; it becomes the leading "xml" instruction, as the
  // DOM of the original platform has it.
  void Declaration(std::string data) {
    Impl::LinkPrivate(m_current, Impl::NewProcInstr(InternName({}, "xml"), data), nullptr);
  }

 private:
  static const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

  const QName* Name(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    // libxml2 interns names in its dictionary, so their addresses identify them in one parse.
    auto it = m_names.find(NameKey{local, prefix, uri});
    if (it == m_names.end()) {
      std::string qname = prefix ? std::string(Chars(prefix)) + ":" + Chars(local) : Chars(local);
      const QName* name = InternName(Unescaped(uri ? Chars(uri) : ""), qname);
      it = m_names.emplace(NameKey{local, prefix, uri}, name).first;
    }
    RetainName(it->second);
    return it->second;
  }

  // Text becomes a node of its own, or the embedded text of an element that has no other child.
  void Flush(bool closing) {
    if (m_pending.empty()) return;
    if (closing && !m_pendingCdata && Impl::Type(m_current) == NODE_ELEMENT &&
        !Impl::PeekFirstChild(m_current)) {
      Impl::SetEmbedded(Impl::AsElement(m_current), m_pending);
    } else {
      Impl::LinkPrivate(
          m_current, Impl::NewCharData(m_pendingCdata ? NODE_CDATA_SECTION : NODE_TEXT, m_pending),
          nullptr);
    }
    m_pending.clear();
  }

  IXMLDOMNodePtr m_holder;
  IXMLDOMNode* m_current;
  xmlParserCtxtPtr m_ctxt = nullptr;
  int m_depth = 0;
  std::string m_pending;
  bool m_pendingCdata = false;
  std::unordered_map<NameKey, const QName*, NameKeyHash> m_names;
  bool m_hasDeclaration = false;
  bool m_sawElement = false;
  bool m_failed = false;
  long m_code = 0, m_line = 0, m_column = 0;
  std::string m_reason;
};

Builder* Of(void* ctx) {
  return static_cast<Builder*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// libxml2 calls us from C: no exception may cross it, so a failure inside a callback is
// recorded and stops the parser.
template <class Fn>
void Guarded(void* ctx, Fn&& fn) {
  Builder* b = Of(ctx);
  try {
    fn(b);
  } catch (const _com_error& e) {
    b->FailHere(E_OUTOFMEMORY, e.Description());
  } catch (const std::bad_alloc&) {
    b->FailHere(E_OUTOFMEMORY, "Out of memory");
  }
}

void OnStartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int,
                    const xmlChar** attributes) {
  Guarded(ctx, [&](Builder* b) {
    b->StartElement(local, prefix, uri, nb_namespaces, namespaces, nb_attributes, attributes);
  });
}
void OnEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Guarded(ctx, [&](Builder* b) { b->EndElement(); });
}
void OnCharacters(void* ctx, const xmlChar* ch, int len) {
  Guarded(ctx, [&](Builder* b) { b->Characters(ch, len, false); });
}
void OnCdata(void* ctx, const xmlChar* ch, int len) {
  Guarded(ctx, [&](Builder* b) { b->Characters(ch, len, true); });
}
void OnComment(void* ctx, const xmlChar* value) {
  Guarded(ctx, [&](Builder* b) { b->Comment(value); });
}
void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  Guarded(ctx, [&](Builder* b) { b->ProcessingInstruction(target, data); });
}
void OnDoctype(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*) {
  Of(ctx)->FailHere(kErrDoctype,
                    std::string("Document type declarations are not allowed (DOCTYPE ") +
                        reinterpret_cast<const char*>(name) + ")");
}
xmlEntityPtr OnGetEntity(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }

void OnStartDocument(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  Builder* b = Of(ctx);
  if (!b->HasDeclaration()) return;
  // libxml2 has read the declaration by now.
  const auto str = [](const xmlChar* s) { return std::string(reinterpret_cast<const char*>(s)); };
  std::string data = "version=\"" + (ctxt->version ? str(ctxt->version) : "1.0") + "\"";
  const xmlChar* encoding = ctxt->input ? ctxt->input->encoding : nullptr;
  if (!encoding) encoding = ctxt->encoding;
  if (encoding) data += " encoding=\"" + str(encoding) + "\"";
  if (ctxt->standalone == 1) data += " standalone=\"yes\"";
  if (ctxt->standalone == 0) data += " standalone=\"no\"";
  Guarded(ctx, [&](Builder* builder) { builder->Declaration(data); });
}

void OnError(void* ctx, xmlErrorPtr error) {
  if (!error || error->level == XML_ERR_WARNING) return;
  Builder* b = Of(ctx);
  // The push parser reports input that holds no element as extra content: it is empty.
  if (error->code == XML_ERR_DOCUMENT_END && !b->SawElement()) {
    b->Fail(XML_ERR_DOCUMENT_EMPTY, "Document is empty", error->line, error->int2);
    return;
  }
  b->Fail(error->code, Sentence(error->message), error->line, error->int2);
}

// Whether the input opens with an XML declaration, in UTF-8 (with or without a byte order
// mark) or UTF-16.
bool OpensWithDeclaration(std::string_view head) {
  const auto starts = [&](std::string_view p) { return head.substr(0, p.size()) == p; };
  if (starts("\xEF\xBB\xBF")) head.remove_prefix(3);
  using namespace std::string_view_literals;
  if (starts("<?xml") && head.size() > 5 && std::strchr(" \t\r\n", head[5])) return true;
  return starts("\xFF\xFE<\0?\0x\0m\0l\0"sv) || starts("\xFE\xFF\0<\0?\0x\0m\0l"sv) ||
         starts("<\0?\0x\0m\0l\0"sv) || starts("\0<\0?\0x\0m\0l"sv);
}

xmlSAXHandler MakeHandler() {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startDocument = OnStartDocument;
  sax.startElementNs = OnStartElement;
  sax.endElementNs = OnEndElement;
  sax.characters = OnCharacters;
  sax.ignorableWhitespace = OnCharacters;
  sax.cdataBlock = OnCdata;
  sax.comment = OnComment;
  sax.processingInstruction = OnProcessingInstruction;
  sax.internalSubset = OnDoctype;
  sax.externalSubset = OnDoctype;
  sax.getEntity = OnGetEntity;
  sax.serror = OnError;
  return sax;
}

struct ParserFree {
  void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// Feeds the input, as chunks from next(), to a push parser that builds into b.
template <class Next>
void Run(Builder& b, std::string_view first, Next&& next, bool from_string) {
  InitLibxml();
  ErrorCapture quiet;  // nothing may reach stderr
  xmlSAXHandler sax = MakeHandler();
  b.SetDeclaration(OpensWithDeclaration(first));
  std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(
      xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr));
  if (!ctxt) {
    b.Fail(E_OUTOFMEMORY, "Out of memory", 0, 0);
    return;
  }
  ctxt->_private = &b;
  b.SetContext(ctxt.get());
  // Never NOENT, DTDLOAD or HUGE: with them libxml2 would expand and fetch entities and lift
  // its limits. A string is already UTF-8 whatever its declaration says.
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | (from_string ? XML_PARSE_IGNORE_ENC : 0));
  if (from_string) xmlSwitchEncoding(ctxt.get(), XML_CHAR_ENCODING_UTF8);
  if (first.empty()) {
    b.Fail(XML_ERR_DOCUMENT_EMPTY, "Document is empty", 1, 1);
    return;
  }
  std::string_view chunk = first;
  while (!b.Failed()) {
    const bool last = chunk.empty();
    xmlParseChunk(ctxt.get(), chunk.data(), static_cast<int>(chunk.size()), last ? 1 : 0);
    if (last) break;
    chunk = next();
  }
  if (!b.Failed() && !ctxt->wellFormed)
    b.Fail(XML_ERR_INTERNAL_ERROR, "The document is not well-formed", 0, 0);
  b.SetContext(nullptr);
}

std::string Where(const Builder& b) {
  if (b.Line() <= 0) return b.Reason() + ".";
  return b.Reason() + ", at line " + std::to_string(b.Line()) + ", column " +
         std::to_string(b.Column()) + ".";
}

bool Finish(IXMLDOMDocument* doc, Builder& b) {
  IXMLDOMParseErrorPtr error(Impl::NewParseError());
  if (b.Failed()) {
    Impl::SetParseError(error.GetInterfacePtr(), b.Code(), b.Line(), b.Column(), Where(b));
  } else {
    Impl::AdoptParsed(doc, b.Holder());
  }
  Impl::State(doc)->error = error;
  return !b.Failed();
}

}  // namespace
}  // namespace dom

bool IXMLDOMDocument::loadXML(const CString& sXML) {
  const std::string text = dom::ToUtf8(sXML);
  // Fed in pieces like a file: libxml2 refuses a single chunk beyond its lookup limit.
  std::string_view rest = text;
  const auto next = [&rest] {
    const std::string_view piece = rest.substr(0, dom::kReadChunk);
    rest.remove_prefix(piece.size());
    return piece;
  };
  dom::Builder b;
  const std::string_view first = next();
  dom::Run(b, first, next, true);
  return dom::Finish(this, b);
}

bool IXMLDOMDocument::load(const CString& sPath) {
  // The system would read the path only up to the NUL: another file than the one named.
  if (sPath.find('\0') != std::string::npos) {
    std::string shown;
    for (const char c : sPath) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    dom::Fail(E_INVALIDARG, "Cannot open '" + shown + "': The path holds a NUL character");
  }
  dom::Builder b;
  const auto refuse = [&](const std::string& what, const std::string& reason) {
    b.Fail(dom::kErrFile, what + " '" + sPath + "': " + reason, 0, 0);
    return dom::Finish(this, b);
  };
  const auto fail = [&](const std::string& what, int err) {
    return refuse(what, std::strerror(err));
  };
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
  const int fd = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("Cannot open", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail("Cannot read", errno);
  if (S_ISDIR(st.st_mode)) return fail("Cannot read", EISDIR);
  if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "of an unknown kind";
    return refuse("Cannot read", std::string("Not a regular file (") + kind + ")");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return fail("Cannot read", errno);
  std::string buffer(dom::kReadChunk, '\0');
  int read_error = 0;
  const auto next = [&]() -> std::string_view {
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n >= 0) return std::string_view(buffer.data(), static_cast<std::size_t>(n));
      if (errno == EINTR) continue;
      read_error = errno;
      return std::string_view();
    }
  };
  std::string first(next());
  if (read_error) return fail("Cannot read", read_error);
  dom::Run(b, first, next, false);
  if (read_error) {
    dom::Builder failed;
    failed.Fail(dom::kErrFile, "Cannot read '" + sPath + "': " + std::strerror(read_error), 0, 0);
    return dom::Finish(this, failed);
  }
  return dom::Finish(this, b);
}

}  // namespace nexloS
