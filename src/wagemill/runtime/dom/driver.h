// The one secure reading by libxml2, for load and loadXML (where our reader declines), the checker
// and format. Never installed.
//
// Secure settings: a DOCTYPE is refused as soon as libxml2 reports it (so no DTD, no entity
// declaration and no external subset is ever read), only the predefined entities exist, nothing
// is fetched (NONET; never NOENT, DTDLOAD or HUGE), nesting deeper than kMaxDepth is refused, and
// a start tag over kMaxAttributes or kMaxNamespaces is refused before libxml2 reads it (the width
// guard, width.h). libxml2 reports its errors to us alone and the first is kept, which is the one
// that explains the failure. Every refusal is worded here, once.
#ifndef WAGEMILL_RUNTIME_DOM_DRIVER_H_
#define WAGEMILL_RUNTIME_DOM_DRIVER_H_

#include <libxml/parser.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "wagemill/runtime/dom/limits.h"
#include "wagemill/runtime/dom/width.h"

namespace nexloS {
namespace dom {

// Our own failures, told apart from libxml2's error codes by their sign.
constexpr long kErrFile = -1;
constexpr long kErrDoctype = -2;
constexpr long kErrDepth = -3;
constexpr long kErrWidth = -4;
constexpr long kErrDeclined = -5;  // only when our reader is told to read alone

// Why a reading failed: a libxml2 error code or one of ours, the reason and where (line 0: no
// position).
struct ParseFailure {
  long code = 0;
  std::string reason;
  long line = 0;
  long column = 0;
};
// An attribute value or namespace URI as libxml2 hands it to a sink, with its '&'s back: without
// entity substitution libxml2 re-escapes each as "&#38;", and with DTDs refused nothing else can
// leave one.
std::string Unescaped(std::string_view value);

// The reason as load's parse error and format word it: "reason, at line L, column C."
std::string Where(const ParseFailure& failure);

// Why the input, whose first bytes are head, is refused for its encoding before any reading, or
// "". A file may be in any encoding libxml2 reads faithfully. Text handed in is UTF-8 only: its
// UTF-16 and UTF-32 are refused too, with a word on what took it (text_taker, "loadXML" or
// "CheckXML"). load's own refusals of a file are worded as for a file, unless name_taker_always
// (loadXML's wording: every refusal of its text names it).
std::string EncodingRefusal(std::string_view head, const char* text_taker = nullptr,
                            bool name_taker_always = false);

// A file opened to be read, as load, the checker and format open it: a path with a NUL is
// refused (the system would open what stands before it), a FIFO's writer is not waited for,
// and only a regular file is read. Each says a refusal in its own words.
struct FileRefusal {
  bool nul = false;            // the path holds a NUL character
  const char* what = "";       // "Cannot open" or "Cannot read"
  int error = 0;               // errno, or 0
  const char* kind = nullptr;  // not a regular file: "a FIFO", "a socket", ...
};
// The open file, with *st its status, or -1 with *why.
int OpenToRead(const std::string& path, struct stat* st, FileRefusal* why);
// load's words: "Cannot open 'path': No such file or directory", ...
std::string LoadWords(const std::string& path, const FileRefusal& why);
// Reads up to size bytes at into: as many as the file gives before its end or a failure
// (*error, left alone when there is none). Every reading of a file reads full chunks, so that
// libxml2 meets its limits at the same places.
std::size_t ReadFull(int fd, char* into, std::size_t size, int* error);

// What a reading hands on once the guards have passed it: libxml2's own arguments, so that a sink
// may pass them on to libxml2's schema validator. The driver stops calling a sink after the
// first failure. A std::bad_alloc thrown by a sink is the reading's failure ("Out of memory");
// anything else it throws stops the reading and is thrown again by Run once the parser is gone.
// A sink is a final class: the driver is made for its type (SaxDriver<Sink>), so that libxml2's
// callbacks call its events directly, with nothing between them on each element and text.
class SaxSink {
 public:
  // The parser, while the reading runs (null after it), for where libxml2 stands.
  virtual void SetContext(xmlParserCtxtPtr ctxt) = 0;
  // The input opens with an XML declaration, which libxml2 has read into ctxt.
  virtual void Declaration(xmlParserCtxtPtr ctxt) = 0;
  virtual void StartElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                            int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                            int nb_defaulted, const xmlChar** attributes) = 0;
  virtual void EndElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) = 0;
  // Text, or a CDATA section (or a piece of one) as libxml2's own tree holds it: line ends read
  // as line feeds, and refused unless it is UTF-8 (overlong forms included).
  virtual void Characters(std::string_view text, bool cdata) = 0;
  virtual void Comment(const xmlChar* value) = 0;
  virtual void ProcessingInstruction(const xmlChar* target, const xmlChar* data) = 0;
  // The reading's first failure, as it is found; nothing follows it.
  virtual void Failed(const ParseFailure& failure) = 0;

 protected:
  ~SaxSink() = default;
};

// What every reading shares, whatever its sink: the parser's settings, the guards, the
// refusals and their words, and the chunk loop (driver.cpp). SaxDriver adds the events.
class SaxReading {
 public:
  SaxReading(const SaxReading&) = delete;
  SaxReading& operator=(const SaxReading&) = delete;

  bool HasFailed() const { return m_failed; }
  const ParseFailure& Failure() const { return m_failure; }

  // For the sink: records the first failure, there or where the parser stands, and stops it.
  void Fail(long code, std::string reason, long line, long column);
  void FailHere(long code, std::string reason);

 protected:
  explicit SaxReading(SaxSink& sink) : m_sink(sink) {}
  ~SaxReading() = default;

  // One reading: the input is first and then the chunks next() gives, in order (an empty one
  // ends it), through libxml2's callbacks events (Shared's, with the sink's events set).
  // from_string says the input is text handed in (loadXML's, CheckXML's), read as UTF-8
  // whatever its declaration says; refuse its encoding first (EncodingRefusal). Returns false
  // when the input is refused (Failure() says why).
  bool RunWith(xmlSAXHandler events, std::string_view first,
               const std::function<std::string_view()>& next, bool from_string);

  // The callbacks of every reading: the DOCTYPE refusal, the predefined entities alone, and
  // libxml2's errors.
  static xmlSAXHandler Shared();
  static SaxReading* Of(void* ctx) {
    return static_cast<SaxReading*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
  }

  // Whether a start tag may be read: nesting within kMaxDepth, and a tag within the width
  // limits (the width guard refuses wider ones before libxml2 reads them; this holds where it
  // cannot look, EBCDIC). Refuses it when not.
  bool Admit(const xmlChar* local, const xmlChar* prefix, int nb_namespaces, int nb_attributes) {
    if (m_depth < kMaxDepth && nb_attributes <= kMaxAttributes && nb_namespaces <= kMaxNamespaces)
      return true;
    Refuse(local, prefix, nb_attributes);
    return false;
  }
  // Notes the line of the start tag just read, for a refusal that names it.
  void Opened();
  void Closed() {
    if (!m_openLines.empty()) m_openLines.pop_back();
  }
  // The piece of a CDATA section as libxml2's tree holds it, valid until the next call; false,
  // with the reading refused, when it is not UTF-8.
  bool Mend(const xmlChar* ch, int len, std::string_view* piece);
  // Called while a sink's exception is handled: the reading's failure, or thrown again by Run.
  void OutOfMemory();
  void Threw();

  SaxSink& m_sink;
  xmlParserCtxtPtr m_ctxt = nullptr;
  int m_depth = 0;
  bool m_declaration = false;
  bool m_sawElement = false;
  bool m_failed = false;

 private:
  struct Callbacks;
  void Refuse(const xmlChar* local, const xmlChar* prefix, int nb_attributes);
  void CutShort();

  ParseFailure m_failure;
  std::exception_ptr m_thrown;
  // A CDATA section comes in pieces; one that starts where the last ended goes on with the same
  // section, so a '\r' ending that piece and a '\n' opening this one are one line end.
  std::int64_t m_cdataEnd = -1;
  bool m_cdataCr = false;
  std::string m_mended;
  // The line of each open element's start tag, innermost last.
  std::vector<long> m_openLines;
};

// One reading with a sink of type Sink (see SaxReading::RunWith).
template <class Sink>
class SaxDriver final : public SaxReading {
  static_assert(std::is_base_of<SaxSink, Sink>::value && std::is_final<Sink>::value,
                "a sink's events are called directly, not through SaxSink");

 public:
  explicit SaxDriver(Sink& sink) : SaxReading(sink) {}

  bool Run(std::string_view first, const std::function<std::string_view()>& next,
           bool from_string) {
    xmlSAXHandler events = Shared();
    events.startDocument = StartDocument;
    events.startElementNs = StartElement;
    events.endElementNs = EndElement;
    events.characters = Characters;
    events.ignorableWhitespace = Characters;
    events.cdataBlock = Cdata;
    events.comment = Comment;
    events.processingInstruction = ProcessingInstruction;
    return RunWith(events, first, next, from_string);
  }

 private:
  Sink& sink() { return static_cast<Sink&>(m_sink); }

  // libxml2 calls us from C: no exception may cross it, so what a sink throws is kept and stops
  // the parser.
  template <class Fn>
  static void Guarded(void* ctx, Fn&& fn) {
    auto* d = static_cast<SaxDriver*>(Of(ctx));
    if (d->m_failed) return;
    try {
      fn(*d);
    } catch (const std::bad_alloc&) {
      d->OutOfMemory();
    } catch (...) {
      d->Threw();
    }
  }

  static void StartDocument(void* ctx) {
    Guarded(ctx, [](SaxDriver& d) {
      // libxml2 has read the declaration by now.
      if (d.m_declaration) d.sink().Declaration(d.m_ctxt);
    });
  }
  static void StartElement(void* ctx, const xmlChar* local, const xmlChar* prefix,
                           const xmlChar* uri, int nb_namespaces, const xmlChar** namespaces,
                           int nb_attributes, int nb_defaulted, const xmlChar** attributes) {
    Guarded(ctx, [&](SaxDriver& d) {
      if (!d.Admit(local, prefix, nb_namespaces, nb_attributes)) return;
      d.m_sawElement = true;
      ++d.m_depth;
      d.Opened();
      d.sink().StartElement(local, prefix, uri, nb_namespaces, namespaces, nb_attributes,
                            nb_defaulted, attributes);
    });
  }
  static void EndElement(void* ctx, const xmlChar* local, const xmlChar* prefix,
                         const xmlChar* uri) {
    Guarded(ctx, [&](SaxDriver& d) {
      --d.m_depth;
      d.Closed();
      d.sink().EndElement(local, prefix, uri);
    });
  }
  static void Characters(void* ctx, const xmlChar* ch, int len) {
    Guarded(ctx, [&](SaxDriver& d) {
      d.sink().Characters(
          std::string_view(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len)),
          false);
    });
  }
  static void Cdata(void* ctx, const xmlChar* ch, int len) {
    Guarded(ctx, [&](SaxDriver& d) {
      std::string_view piece;
      if (d.Mend(ch, len, &piece)) d.sink().Characters(piece, true);
    });
  }
  static void Comment(void* ctx, const xmlChar* value) {
    Guarded(ctx, [&](SaxDriver& d) { d.sink().Comment(value); });
  }
  static void ProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    Guarded(ctx, [&](SaxDriver& d) { d.sink().ProcessingInstruction(target, data); });
  }
};

class Builder;

// load's and loadXML's reading by libxml2, building into out.
void RunLibxml(Builder& out, std::string_view first, const std::function<std::string_view()>& next,
               bool from_string);

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_DRIVER_H_
