// The libxml2 bridge: libxml2's SAX2 push parser with the secure settings, its events turned
// into the Builder's, for everything our reader declines.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "wagemill/runtime/dom/driver.h"
#include "wagemill/runtime/dom/guards.h"
#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/libxml.h"
#include "wagemill/runtime/dom/reader.h"
#include "wagemill/runtime/dom/width.h"

namespace nexloS {
namespace dom {
namespace {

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

// libxml2's events, turned into the Builder's. libxml2 interns names in its dictionary, so their
// addresses identify them within one parse and are cached here.
class SaxReader {
 public:
  explicit SaxReader(Builder& b) : m_b(b) {}

  Builder& Out() { return m_b; }
  void SetContext(xmlParserCtxtPtr ctxt) { m_ctxt = ctxt; }
  bool HasDeclaration() const { return m_hasDeclaration; }
  void SetDeclaration(bool has) { m_hasDeclaration = has; }

  // Records the first failure and stops the parser.
  void Fail(long code, std::string message, long line, long column) {
    m_b.Fail(code, std::move(message), line, column);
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
    if (m_b.Failed()) return;
    if (m_b.Depth() >= kMaxDepth) {
      FailHere(kErrDepth, "The document nests elements more than " + std::to_string(kMaxDepth) +
                              " levels deep");
      return;
    }
    // The scan of the raw input refuses such tags before libxml2 reads them; this holds where
    // that scan cannot look (EBCDIC).
    if (nb_attributes > kMaxAttributes || nb_namespaces > kMaxNamespaces) {
      const bool too_many_attributes = nb_attributes > kMaxAttributes;
      std::string qname = prefix ? std::string(Chars(prefix)) + ":" + Chars(local) : Chars(local);
      FailHere(kErrWidth, "Element '" + qname + "' has more than " +
                              (too_many_attributes
                                   ? std::to_string(kMaxAttributes) + " attributes"
                                   : std::to_string(kMaxNamespaces) + " namespace declarations"));
      return;
    }
    const QName* name = Name(local, prefix, uri);
    // The decoded values first, then the views of them: the strings do not move once made.
    m_values.resize(static_cast<std::size_t>(nb_namespaces + nb_attributes));
    m_ns.clear();
    m_attrs.clear();
    for (int i = 0; i < nb_namespaces; ++i) {
      const xmlChar* p = namespaces[2 * i];
      const xmlChar* u = namespaces[2 * i + 1];
      m_values[static_cast<std::size_t>(i)] = Unescaped(u ? Chars(u) : "");
      m_ns.push_back({m_b.DeclarationName(p ? Chars(p) : ""), {}});
    }
    for (int i = 0; i < nb_attributes; ++i) {
      const xmlChar** a = attributes + 5 * i;
      m_values[static_cast<std::size_t>(nb_namespaces + i)] =
          Unescaped(std::string_view(Chars(a[3]), static_cast<std::size_t>(a[4] - a[3])));
      m_attrs.push_back({Name(a[0], a[1], a[2]), {}});
    }
    for (std::size_t i = 0; i < m_ns.size(); ++i) m_ns[i].uri = m_values[i];
    for (std::size_t i = 0; i < m_attrs.size(); ++i) m_attrs[i].value = m_values[m_ns.size() + i];
    m_b.StartElement(name, m_ns.data(), m_ns.size(), m_attrs.data(), m_attrs.size());
  }

  void EndElement() { m_b.EndElement(); }
  void Characters(const xmlChar* ch, int len) {
    m_b.Characters(std::string_view(Chars(ch), static_cast<std::size_t>(len)), false);
  }
  void Cdata(const xmlChar* ch, int len) {
    std::string_view piece;
    if (!m_cdata.Take(m_ctxt, ch, len, &piece)) {
      FailHere(XML_ERR_INVALID_CHAR, kCdataNotUtf8);
      return;
    }
    m_b.Characters(piece, true);
  }
  void Comment(const xmlChar* value) { m_b.Comment(value ? Chars(value) : ""); }
  void ProcessingInstruction(const xmlChar* target, const xmlChar* data) {
    m_b.ProcessingInstruction(Chars(target), data ? Chars(data) : "");
  }

 private:
  static const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

  const QName* Name(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    auto it = m_names.find(NameKey{local, prefix, uri});
    if (it == m_names.end()) {
      std::string qname = prefix ? std::string(Chars(prefix)) + ":" + Chars(local) : Chars(local);
      const QName* name = m_b.Name(Unescaped(uri ? Chars(uri) : ""), qname);
      it = m_names.emplace(NameKey{local, prefix, uri}, name).first;
    }
    return it->second;
  }

  Builder& m_b;
  xmlParserCtxtPtr m_ctxt = nullptr;
  std::unordered_map<NameKey, const QName*, NameKeyHash> m_names;
  std::vector<std::string> m_values;
  std::vector<NsEvent> m_ns;
  std::vector<AttrEvent> m_attrs;
  bool m_hasDeclaration = false;
  CdataPieces m_cdata;
};

SaxReader* Of(void* ctx) {
  return static_cast<SaxReader*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// libxml2 calls us from C: no exception may cross it, so a failure inside a callback is
// recorded and stops the parser.
template <class Fn>
void Guarded(void* ctx, Fn&& fn) {
  SaxReader* r = Of(ctx);
  try {
    fn(r);
  } catch (const _com_error& e) {
    r->FailHere(E_OUTOFMEMORY, e.Description());
  } catch (const std::bad_alloc&) {
    r->FailHere(E_OUTOFMEMORY, "Out of memory");
  }
}

void OnStartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int,
                    const xmlChar** attributes) {
  Guarded(ctx, [&](SaxReader* r) {
    r->StartElement(local, prefix, uri, nb_namespaces, namespaces, nb_attributes, attributes);
  });
}
void OnEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Guarded(ctx, [&](SaxReader* r) { r->EndElement(); });
}
void OnCharacters(void* ctx, const xmlChar* ch, int len) {
  Guarded(ctx, [&](SaxReader* r) { r->Characters(ch, len); });
}
void OnCdata(void* ctx, const xmlChar* ch, int len) {
  Guarded(ctx, [&](SaxReader* r) { r->Cdata(ch, len); });
}
void OnComment(void* ctx, const xmlChar* value) {
  Guarded(ctx, [&](SaxReader* r) { r->Comment(value); });
}
void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  Guarded(ctx, [&](SaxReader* r) { r->ProcessingInstruction(target, data); });
}
void OnDoctype(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*) {
  Of(ctx)->FailHere(kErrDoctype,
                    std::string("Document type declarations are not allowed (DOCTYPE ") +
                        reinterpret_cast<const char*>(name) + ")");
}
xmlEntityPtr OnGetEntity(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }

void OnStartDocument(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  SaxReader* r = Of(ctx);
  if (!r->HasDeclaration()) return;
  // libxml2 has read the declaration by now.
  const auto str = [](const xmlChar* s) { return std::string(reinterpret_cast<const char*>(s)); };
  std::string data = "version=\"" + (ctxt->version ? str(ctxt->version) : "1.0") + "\"";
  const xmlChar* encoding = ctxt->input ? ctxt->input->encoding : nullptr;
  if (!encoding) encoding = ctxt->encoding;
  if (encoding) data += " encoding=\"" + str(encoding) + "\"";
  if (ctxt->standalone == 1) data += " standalone=\"yes\"";
  if (ctxt->standalone == 0) data += " standalone=\"no\"";
  Guarded(ctx, [&](SaxReader* reader) { reader->Out().Declaration(data); });
}

// Why the parser found no root element, from what stands at its position.
std::string BeforeRoot(xmlParserCtxtPtr ctxt, long* code) {
  const xmlParserInputPtr in = ctxt->input;
  if (!in || !in->cur || !in->end || in->cur >= in->end) return "Document is empty";
  const auto* cur = reinterpret_cast<const unsigned char*>(in->cur);
  const std::size_t left = static_cast<std::size_t>(in->end - in->cur);
  if (*cur == 0) {
    *code = XML_ERR_INVALID_CHAR;
    return "The document holds a NUL character";
  }
  // libxml2 has decoded any other encoding into UTF-8 by now, so bad bytes are raw input.
  bool valid = false;
  for (std::size_t len = 1; len <= 4 && len <= left && !valid; ++len)
    valid = IsValidUtf8(std::string_view(reinterpret_cast<const char*>(cur), len));
  if (!valid) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", *cur);
    *code = XML_ERR_INVALID_ENCODING;
    return std::string("The document is not UTF-8 (it holds the byte ") + byte +
           ") and declares no other encoding";
  }
  return "Start tag expected, '<' not found";
}

void OnError(void* ctx, xmlErrorPtr error) {
  if (!error || error->level == XML_ERR_WARNING) return;
  SaxReader* r = Of(ctx);
  // libxml2 calls whatever stands where the root element should start an empty document, or
  // extra content at its end: say what it is.
  if ((error->code == XML_ERR_DOCUMENT_END || error->code == XML_ERR_DOCUMENT_EMPTY) &&
      !r->Out().SawElement()) {
    long code = XML_ERR_DOCUMENT_EMPTY;
    const std::string what = BeforeRoot(static_cast<xmlParserCtxtPtr>(ctx), &code);
    r->Fail(code, what, error->line, error->int2);
    return;
  }
  r->Fail(error->code, Sentence(error->message), error->line, error->int2);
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

}  // namespace

// Feeds the input, as chunks from next(), to a push parser that builds into out. units says how
// the raw input encodes its characters.
void RunLibxml(Builder& out, std::string_view first, const std::function<std::string_view()>& next,
               bool from_string, Units units) {
  InitLibxml();
  ErrorCapture quiet;  // nothing may reach stderr
  xmlSAXHandler sax = MakeHandler();
  SaxReader b(out);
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
  WidthGuard scanner(units);
  std::string_view chunk = first;
  while (!out.Failed()) {
    const bool last = chunk.empty();
    std::size_t feed = 0;
    const bool within = scanner.Scan(chunk, &feed);
    // What comes before an over-wide tag is parsed first, so that an earlier error is the one
    // reported.
    if (feed > 0 || (last && within))
      xmlParseChunk(ctxt.get(), chunk.data(), static_cast<int>(feed), last && within ? 1 : 0);
    if (!within) {
      b.Fail(kErrWidth, scanner.Message(), scanner.Line(), scanner.Column());
      break;
    }
    if (last) break;
    chunk = next();
  }
  if (!out.Failed() && !ctxt->wellFormed)
    b.Fail(XML_ERR_INTERNAL_ERROR, "The document is not well-formed", 0, 0);
  b.SetContext(nullptr);
}

namespace {

// Where p stands in the parser's (decoded) input, counted from its start; -1 when p is not in
// the input's buffer.
std::int64_t InputOffset(xmlParserCtxtPtr ctxt, const xmlChar* p) {
  const xmlParserInputPtr in = ctxt ? ctxt->input : nullptr;
  if (!in || !in->base || !in->end) return -1;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto base = reinterpret_cast<std::uintptr_t>(in->base);
  if (at < base || at > reinterpret_cast<std::uintptr_t>(in->end)) return -1;
  return static_cast<std::int64_t>(in->consumed) + static_cast<std::int64_t>(at - base);
}

}  // namespace

bool CdataPieces::Take(xmlParserCtxtPtr ctxt, const xmlChar* ch, int len, std::string_view* piece) {
  std::string_view in(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
  if (!IsValidUtf8(in)) return false;
  const std::int64_t at = InputOffset(ctxt, ch);
  const bool goes_on = at >= 0 && at == m_end;
  m_end = at >= 0 ? at + len : -1;
  if (goes_on && m_cr && !in.empty() && in[0] == '\n') in.remove_prefix(1);
  m_cr = !in.empty() && in.back() == '\r';
  if (in.find('\r') == std::string_view::npos) {
    *piece = in;
    return true;
  }
  m_mended.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\r') {
      m_mended += in[i];
      continue;
    }
    m_mended += '\n';
    if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
  }
  *piece = m_mended;
  return true;
}

std::string NoRootReason(xmlParserCtxtPtr ctxt, long* code) { return BeforeRoot(ctxt, code); }

}  // namespace dom
}  // namespace nexloS
