// The libxml2 bridge: the one secure reading by libxml2's SAX2 push parser (see driver.h), and
// the sink that builds our tree from its events for load and loadXML.
#include "wagemill/runtime/dom/driver.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/libxml.h"
#include "wagemill/runtime/dom/reader.h"

namespace nexloS {
namespace dom {

// Our limits that mirror libxml2's, held to them.
static_assert(kMaxName == XML_MAX_NAME_LENGTH, "names as long as libxml2 reads them");
static_assert(kMaxPiece + kReadChunk < XML_MAX_LOOKUP_LIMIT,
              "a piece fits in libxml2's lookup however a chunk ends");
static_assert(kMaxPiece <= XML_MAX_TEXT_LENGTH, "a piece's comment or value is within libxml2's");
static_assert(kMaxDictionary < XML_MAX_DICTIONARY_LIMIT, "names within libxml2's dictionary");

namespace {

const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

std::string QualifiedName(const xmlChar* local, const xmlChar* prefix) {
  return prefix ? std::string(Chars(prefix)) + ":" + Chars(local) : std::string(Chars(local));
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

// Where the parser would stand had it read on from where it stands up to upto: (line, column)
// as libxml2 counts them, a line feed opening a line and every other character one column.
std::pair<long, long> ReadOnTo(xmlParserInputPtr in, const unsigned char* upto) {
  long line = in->line;
  long column = in->col;
  for (const auto* p = reinterpret_cast<const unsigned char*>(in->cur); p < upto; ++p) {
    if (*p == '\n') {
      ++line;
      column = 1;
    } else if ((*p & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

struct ParserFree {
  void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

}  // namespace

std::string Where(const ParseFailure& f) {
  if (f.line <= 0) return f.reason + ".";
  return f.reason + ", at line " + std::to_string(f.line) + ", column " + std::to_string(f.column) +
         ".";
}

std::string EncodingRefusal(std::string_view head, const char* text_taker, bool name_taker_always) {
  std::string refused;
  const Units units = DetectUnits(head, &refused);
  if (!text_taker || (!refused.empty() && !name_taker_always)) return refused;
  // Text in another encoding would otherwise be read as UTF-8 and refused for its NULs.
  if (units == Units::kUtf16Le || units == Units::kUtf16Be || units == Units::kUtf32Be) {
    refused = std::string("The document is in an unsupported encoding (") +
              (units == Units::kUtf16Le   ? "UTF-16LE"
               : units == Units::kUtf16Be ? "UTF-16BE"
                                          : "UTF-32BE") +
              ")";
  }
  if (!refused.empty()) refused += std::string(": ") + text_taker + " takes UTF-8 text";
  return refused;
}

void SaxReading::Fail(long code, std::string reason, long line, long column) {
  if (m_failed) return;
  m_failed = true;
  m_failure = ParseFailure{code, std::move(reason), line, column};
  if (m_ctxt) xmlStopParser(m_ctxt);
  m_sink.Failed(m_failure);
}

void SaxReading::FailHere(long code, std::string reason) {
  const long line = m_ctxt ? xmlSAX2GetLineNumber(m_ctxt) : 0;
  const long column = m_ctxt ? xmlSAX2GetColumnNumber(m_ctxt) : 0;
  Fail(code, std::move(reason), line, column);
}

void SaxReading::OutOfMemory() { FailHere(E_OUTOFMEMORY, "Out of memory"); }

void SaxReading::Threw() {
  m_thrown = std::current_exception();
  Fail(E_FAIL, "", 0, 0);
}

void SaxReading::Opened() {
  // libxml2 calls a start tag's event once it has read the tag: its '<' stands before, in the
  // buffer still (no '<' may stand in a value), with as many line feeds between as the tag spans.
  long line = m_ctxt ? xmlSAX2GetLineNumber(m_ctxt) : 0;
  const xmlParserInputPtr in = m_ctxt ? m_ctxt->input : nullptr;
  if (in && in->base && in->cur) {
    for (const xmlChar* p = in->cur; p > in->base && *p != '<';)
      if (*--p == '\n') --line;
  }
  m_openLines.push_back(line);
}

// The push parser, told the input has ended with an element open, says "Extra content at the
// end of the document" of whatever it had not yet read; libxml2 reading the whole input says
// what stands there, and that is said here, at the place it names.
void SaxReading::CutShort() {
  const xmlParserInputPtr in = m_ctxt->input;
  const auto* cur = reinterpret_cast<const unsigned char*>(in->cur);
  const auto* end = reinterpret_cast<const unsigned char*>(in->end);
  if (cur < end && (*cur == '<' || *cur == '&')) {
    // A markup or reference cut off before its name: the name is missing past the '<' or '&'.
    const auto at = ReadOnTo(in, cur + 1);
    Fail(XML_ERR_NAME_REQUIRED,
         *cur == '<' ? "StartTag: invalid element name" : "XmlParseEntityRef: no name", at.first,
         at.second);
    return;
  }
  const auto at = ReadOnTo(in, end);
  if (m_ctxt->instate == XML_PARSER_CDATA_SECTION) {
    Fail(XML_ERR_CDATA_NOT_FINISHED, "CData section not finished", at.first, at.second);
    return;
  }
  const char* name = m_ctxt->name ? Chars(m_ctxt->name) : "";
  const long line = m_openLines.empty() ? at.first : m_openLines.back();
  Fail(XML_ERR_TAG_NOT_FINISHED,
       std::string("Premature end of data in tag ") + name + " line " + std::to_string(line),
       at.first, at.second);
}

void SaxReading::Refuse(const xmlChar* local, const xmlChar* prefix, int nb_attributes) {
  if (m_depth >= kMaxDepth) {
    FailHere(kErrDepth,
             "The document nests elements more than " + std::to_string(kMaxDepth) + " levels deep");
    return;
  }
  FailHere(kErrWidth, WidthRefusal(QualifiedName(local, prefix), nb_attributes <= kMaxAttributes));
}

struct SaxReading::Callbacks {
  static void Doctype(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*) {
    Of(ctx)->FailHere(
        kErrDoctype,
        std::string("Document type declarations are not allowed (DOCTYPE ") + Chars(name) + ")");
  }

  static xmlEntityPtr GetEntity(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }

  static void Error(void* ctx, xmlErrorPtr error) {
    if (!error || error->level == XML_ERR_WARNING) return;
    SaxReading* d = Of(ctx);
    // libxml2 calls whatever stands where the root element should start an empty document, or
    // extra content at its end: say what it is.
    if ((error->code == XML_ERR_DOCUMENT_END || error->code == XML_ERR_DOCUMENT_EMPTY) &&
        !d->m_sawElement) {
      long code = XML_ERR_DOCUMENT_EMPTY;
      std::string what = BeforeRoot(static_cast<xmlParserCtxtPtr>(ctx), &code);
      d->Fail(code, std::move(what), error->line, error->int2);
      return;
    }
    const auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (error->code == XML_ERR_DOCUMENT_END && ctxt->nameNr > 0 && ctxt->input) {
      d->CutShort();
      return;
    }
    std::string reason = Sentence(error->message);
    // The push parser leaves out the line of the start tag it could not finish.
    if (error->code == XML_ERR_GT_REQUIRED && error->str1 &&
        reason == std::string("Couldn't find end of Start Tag ") + error->str1) {
      const long line = d->m_openLines.empty() ? error->line : d->m_openLines.back();
      reason += " line " + std::to_string(line);
    }
    d->Fail(error->code, std::move(reason), error->line, error->int2);
    return;
  }
};

xmlSAXHandler SaxReading::Shared() {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.internalSubset = Callbacks::Doctype;
  sax.externalSubset = Callbacks::Doctype;
  sax.getEntity = Callbacks::GetEntity;
  sax.serror = Callbacks::Error;
  return sax;
}

// The push parser hands a CDATA section on as it stands, where libxml2's own tree, as every
// reader must, has each "\r\n" and lone '\r' as a line feed; and it checks only the form of the
// UTF-8 there, so an overlong form would pass. Both are mended here.
bool SaxReading::Mend(const xmlChar* ch, int len, std::string_view* piece) {
  std::string_view in(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
  if (!IsValidUtf8(in)) {
    FailHere(XML_ERR_INVALID_CHAR, "Input is not proper UTF-8, indicate encoding !");
    return false;
  }
  const std::int64_t at = InputOffset(m_ctxt, ch);
  const bool goes_on = at >= 0 && at == m_cdataEnd;
  m_cdataEnd = at >= 0 ? at + len : -1;
  if (goes_on && m_cdataCr && !in.empty() && in[0] == '\n') in.remove_prefix(1);
  m_cdataCr = !in.empty() && in.back() == '\r';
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

bool SaxReading::RunWith(xmlSAXHandler events, std::string_view first,
                         const std::function<std::string_view()>& next, bool from_string) {
  InitLibxml();
  ErrorCapture quiet;  // nothing may reach stderr
  m_declaration = OpensWithDeclaration(first);
  std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(
      xmlCreatePushParserCtxt(&events, nullptr, nullptr, 0, nullptr));
  if (!ctxt) {
    Fail(E_OUTOFMEMORY, "Out of memory", 0, 0);
    return false;
  }
  ctxt->_private = this;
  m_ctxt = ctxt.get();
  m_sink.SetContext(m_ctxt);
  // Never NOENT, DTDLOAD or HUGE: with them libxml2 would expand and fetch entities and lift
  // its limits. A string is already UTF-8 whatever its declaration says.
  xmlCtxtUseOptions(m_ctxt, XML_PARSE_NONET | (from_string ? XML_PARSE_IGNORE_ENC : 0));
  if (from_string) xmlSwitchEncoding(m_ctxt, XML_CHAR_ENCODING_UTF8);
  if (first.empty()) Fail(XML_ERR_DOCUMENT_EMPTY, "Document is empty", 1, 1);
  std::string refused;
  WidthGuard guard(from_string ? Units::kBytes : DetectUnits(first, &refused));
  std::string_view chunk = first;
  while (!m_failed) {
    const bool last = chunk.empty();
    std::size_t feed = 0;
    const bool within = guard.Scan(chunk, &feed);
    // What comes before an over-wide tag is parsed first, so that an earlier error is the one
    // reported.
    if (feed > 0 || (last && within))
      xmlParseChunk(m_ctxt, chunk.data(), static_cast<int>(feed), last && within ? 1 : 0);
    if (!within) {
      Fail(kErrWidth, guard.Message(), guard.Line(), guard.Column());
      break;
    }
    if (last) break;
    chunk = next();
  }
  if (!m_failed && !m_ctxt->wellFormed)
    Fail(XML_ERR_INTERNAL_ERROR, "The document is not well-formed", 0, 0);
  m_sink.SetContext(nullptr);
  m_ctxt = nullptr;
  ctxt.reset();
  if (m_thrown) std::rethrow_exception(m_thrown);
  return !m_failed;
}

std::string Unescaped(std::string_view value) {
  if (value.find('&') == std::string_view::npos) return std::string(value);
  std::string out;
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

namespace {

// libxml2's events, turned into the Builder's. libxml2 interns names in its dictionary, so their
// addresses identify them within one parse and are cached here.
class BuilderSink final : public SaxSink {
 public:
  explicit BuilderSink(Builder& b) : m_b(b) {}
  void SetDriver(SaxReading* driver) { m_driver = driver; }

  void SetContext(xmlParserCtxtPtr) override {}
  void Declaration(xmlParserCtxtPtr ctxt) override {
    // libxml2 has read the declaration by now.
    const auto str = [](const xmlChar* s) { return std::string(reinterpret_cast<const char*>(s)); };
    std::string data = "version=\"" + (ctxt->version ? str(ctxt->version) : "1.0") + "\"";
    const xmlChar* encoding = ctxt->input ? ctxt->input->encoding : nullptr;
    if (!encoding) encoding = ctxt->encoding;
    if (encoding) data += " encoding=\"" + str(encoding) + "\"";
    if (ctxt->standalone == 1) data += " standalone=\"yes\"";
    if (ctxt->standalone == 0) data += " standalone=\"no\"";
    Guarded([&] { m_b.Declaration(data); });
  }

  void StartElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int,
                    const xmlChar** attributes) override {
    Guarded([&] {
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
    });
  }
  void EndElement(const xmlChar*, const xmlChar*, const xmlChar*) override {
    Guarded([&] { m_b.EndElement(); });
  }
  void Characters(std::string_view text, bool cdata) override {
    Guarded([&] { m_b.Characters(text, cdata); });
  }
  void Comment(const xmlChar* value) override {
    Guarded([&] { m_b.Comment(value ? Chars(value) : ""); });
  }
  void ProcessingInstruction(const xmlChar* target, const xmlChar* data) override {
    Guarded([&] { m_b.ProcessingInstruction(Chars(target), data ? Chars(data) : ""); });
  }
  void Failed(const ParseFailure& f) override { m_b.Fail(f.code, f.reason, f.line, f.column); }

 private:
  // The builder reports memory running out as a _com_error; it is the reading's failure.
  template <class Fn>
  void Guarded(Fn&& fn) {
    try {
      fn();
    } catch (const _com_error& e) {
      m_driver->FailHere(E_OUTOFMEMORY, e.Description());
    }
  }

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
  SaxReading* m_driver = nullptr;
  std::unordered_map<NameKey, const QName*, NameKeyHash> m_names;
  std::vector<std::string> m_values;
  std::vector<NsEvent> m_ns;
  std::vector<AttrEvent> m_attrs;
};

}  // namespace

void RunLibxml(Builder& out, std::string_view first, const std::function<std::string_view()>& next,
               bool from_string) {
  BuilderSink sink(out);
  SaxDriver driver(sink);
  sink.SetDriver(&driver);
  driver.Run(first, next, from_string);
}

}  // namespace dom
}  // namespace nexloS
