// The checker's streaming sources: a document read from a file or a text, its events handed to
// the validator (internal/validator.h), which keeps nothing of an element once it ends. An
// element's problems are handed to the queue (internal/problem_queue.h) when it ends, their
// counts final; the queue puts them in order.
//
// The reading is load's reading (dom/driver.h), with its secure settings, its limits, its
// guards and its messages; an encoding load refuses is refused first, as load words it.
#include "wagemill/check/check.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "wagemill/check/internal/problem_queue.h"
#include "wagemill/check/internal/strict.h"
#include "wagemill/check/internal/validator.h"
#include "wagemill/check/internal/vocabulary.h"
#include "wagemill/runtime/dom/driver.h"
#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/libxml.h"
#include "wagemill/runtime/dom/names.h"
#include "wagemill/runtime/dom/reader.h"
#include "wagemill/runtime/dom/width.h"

namespace nexloS {
namespace check {
namespace {

using dom::kReadChunk;

const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// libxml2's reading of a document, handed to the validator: for what our reader declines.
class LibxmlSource final : public dom::SaxSink, public internal::PlaceSource {
 public:
  LibxmlSource(Vocabulary eRequested, internal::ProblemQueue& rQueue)
      : m_validator(eRequested, rQueue, this) {}

  internal::Validator& Validator() { return m_validator; }

  void SetContext(xmlParserCtxtPtr ctxt) override { m_ctxt = ctxt; }
  void Failed(const dom::ParseFailure& f) override {
    m_validator.Fatal(Problem::kParse, internal::Place{f.line, f.column}, f.reason);
  }
  void Declaration(xmlParserCtxtPtr) override {}
  void Comment(const xmlChar*) override {}
  void ProcessingInstruction(const xmlChar*, const xmlChar*) override {}

  void StartElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int,
                    const xmlChar** attributes) override {
    m_namespaces.clear();
    for (int k = 0; k < nb_namespaces; ++k)
      m_namespaces.push_back(internal::NamespaceEvent{
          namespaces[2 * k] ? Chars(namespaces[2 * k]) : "", Uri(namespaces[2 * k + 1])});
    m_values.resize(static_cast<std::size_t>(nb_attributes));
    m_attributes.clear();
    for (int k = 0; k < nb_attributes; ++k) {
      const xmlChar** a = attributes + 5 * k;
      m_values[static_cast<std::size_t>(k)] =
          dom::Unescaped(std::string_view(Chars(a[3]), static_cast<std::size_t>(a[4] - a[3])));
      m_attributes.push_back(
          internal::AttributeEvent{Uri(a[2]), Chars(a[0]), m_values[static_cast<std::size_t>(k)]});
    }
    m_bText = false;
    m_validator.StartElement(Uri(uri), Chars(local), prefix ? Chars(prefix) : "",
                             m_namespaces.data(), m_namespaces.size(), m_attributes.data(),
                             m_attributes.size());
    // libxml2 hands a start tag over before it reads the '>' or "/>" that ends it.
    Passed();
    const xmlParserInputPtr in = m_ctxt ? m_ctxt->input : nullptr;
    m_pStartCur = in ? in->cur : nullptr;
    if (m_pStartCur && *m_pStartCur == '>') ++m_passed.nColumn;
    if (m_pStartCur && m_pStartCur[0] == '/' && m_pStartCur[1] == '>') m_passed.nColumn += 2;
  }
  void EndElement(const xmlChar*, const xmlChar*, const xmlChar*) override {
    m_validator.EndElement();
    // An empty element's end comes with its start, the "/>" not yet read.
    const xmlParserInputPtr in = m_ctxt ? m_ctxt->input : nullptr;
    if (!(in && m_pStartCur && in->cur == m_pStartCur)) Passed();
    m_pStartCur = nullptr;
  }
  void Characters(std::string_view text, bool) override {
    m_bText = true;
    m_validator.Text(text);
    m_bText = false;
    Passed();
  }

  // Where the start tag just read begins, or the text being handed over: libxml2 reports the
  // position after it.
  internal::Place Here() override {
    // A piece of text begins where the event before it ended: libxml2 hands an entity
    // reference over as a piece of its own, whose text is not what the input holds.
    if (m_bText) return m_passed;
    internal::Place at{xmlSAX2GetLineNumber(m_ctxt), xmlSAX2GetColumnNumber(m_ctxt)};
    const xmlParserInputPtr in = m_ctxt->input;
    if (!in || !in->cur || !in->base) return at;
    const xmlChar* p = in->cur;
    long nNewlines = 0;
    while (p > in->base && *p != '<') {
      --p;
      if (*p == '\n') ++nNewlines;
    }
    if (*p != '<') return at;
    long nBack = 0;  // characters, as libxml2 counts its columns
    for (const xmlChar* r = p; r < in->cur; ++r) nBack += (*r & 0xC0) != 0x80;
    if (nNewlines == 0) {
      at.nColumn = std::max(1L, at.nColumn - nBack);
      return at;
    }
    at.nLine -= nNewlines;
    const xmlChar* q = p;
    while (q > in->base && q[-1] != '\n') --q;
    if (q == in->base && in->consumed != 0) {
      at.nColumn = 0;  // the line began in a part of the input already let go
      return at;
    }
    // Columns count characters, as our reader counts them.
    at.nColumn = 1;
    for (; q < p; ++q) at.nColumn += (*q & 0xC0) != 0x80;
    return at;
  }

 private:
  internal::Validator m_validator;
  xmlParserCtxtPtr m_ctxt = nullptr;
  std::vector<internal::NamespaceEvent> m_namespaces;
  std::vector<internal::AttributeEvent> m_attributes;
  std::vector<std::string> m_values;
  // A namespace URI as the document means it: libxml2 hands each '&' over as "&#38;". The
  // mended ones are kept for the document, so that each stays at its address, as the
  // validator asks of names.
  std::string_view Uri(const xmlChar* uri) {
    if (!uri) return {};
    const std::string_view raw = Chars(uri);
    if (raw.find('&') == std::string_view::npos) return raw;
    auto found = m_uris.find(std::string(raw));
    if (found == m_uris.end()) found = m_uris.emplace(std::string(raw), dom::Unescaped(raw)).first;
    return found->second;
  }
  std::unordered_map<std::string, std::string> m_uris;

  // Where the input stands after an event, for the text that follows it.
  void Passed() { m_passed = {xmlSAX2GetLineNumber(m_ctxt), xmlSAX2GetColumnNumber(m_ctxt)}; }

  bool m_bText = false;  // the event being handed over is text
  internal::Place m_passed{1, 1};
  const xmlChar* m_pStartCur = nullptr;  // where the last start tag's event left the input
};

// Our reader's reading of a document, handed to the validator. Names are interned as load
// interns them, so that each is compared once per distinct name of the file.
class OwnSource final : public dom::ReadEvents, public internal::PlaceSource {
  static constexpr std::string_view kXmlns = "http://www.w3.org/2000/xmlns/";

 public:
  // bPlaces false: the events come from no text (a walk of a tree), and every place is 0.
  OwnSource(Vocabulary eRequested, internal::ProblemQueue& rQueue, bool bPlaces = true)
      : m_validator(eRequested, rQueue, bPlaces ? this : nullptr) {}
  ~OwnSource() {
    for (auto& entry : m_names) dom::ReleaseName(entry.second);
  }
  OwnSource(const OwnSource&) = delete;
  OwnSource& operator=(const OwnSource&) = delete;

  internal::Validator& Validator() { return m_validator; }

  const dom::QName* Name(std::string_view uri, std::string_view qname) override {
    m_key.assign(uri);
    m_key += '\0';
    m_key.append(qname);
    auto it = m_names.find(m_key);
    if (it == m_names.end()) it = m_names.emplace(m_key, dom::InternName(uri, qname)).first;
    return it->second;
  }
  const dom::QName* DeclarationName(std::string_view prefix) override {
    if (prefix.empty()) return Name(kXmlns, "xmlns");
    return Name(kXmlns, "xmlns:" + std::string(prefix));
  }
  void StartElement(const dom::QName* name, const dom::NsEvent* ns, std::size_t ns_count,
                    const dom::AttrEvent* attrs, std::size_t attr_count) override {
    m_namespaces.clear();
    for (std::size_t k = 0; k < ns_count; ++k)
      m_namespaces.push_back(internal::NamespaceEvent{
          ns[k].name->prefix_len ? ns[k].name->local() : std::string_view(), ns[k].uri});
    m_attributes.clear();
    for (std::size_t k = 0; k < attr_count; ++k)
      m_attributes.push_back(
          internal::AttributeEvent{attrs[k].name->uri(), attrs[k].name->local(), attrs[k].value});
    m_validator.StartElement(name->uri(), name->local(), name->prefix(), m_namespaces.data(),
                             m_namespaces.size(), m_attributes.data(), m_attributes.size());
  }
  void EndElement() override { m_validator.EndElement(); }
  void Characters(std::string_view text, bool) override { m_validator.Text(text); }
  void Layout(std::string_view text, std::uint16_t) override { m_validator.Text(text); }
  void Comment(std::string_view) override {}
  void ProcessingInstruction(std::string_view, std::string_view) override {}
  void Declaration(std::string_view) override {}

  internal::Place Here() override {
    const dom::ReadEvents::Place at = Where();
    return internal::Place{at.line, at.column};
  }

 private:
  internal::Validator m_validator;
  std::unordered_map<std::string, const dom::QName*> m_names;
  std::string m_key;
  std::vector<internal::NamespaceEvent> m_namespaces;
  std::vector<internal::AttributeEvent> m_attributes;
};

// The chunks a reading gives, for our reader, which asks for its own sizes.
template <class Next>
class ChunkSource final : public dom::InputSource {
 public:
  ChunkSource(std::string_view first, Next& next) : m_piece(first), m_next(next) {}

  std::ptrdiff_t Read(char* into, std::size_t room) override {
    while (m_piece.empty() && !m_ended) {
      m_piece = m_next();
      m_ended = m_piece.empty();
    }
    const std::size_t n = std::min(room, m_piece.size());
    std::memcpy(into, m_piece.data(), n);
    m_piece.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string_view m_piece;
  Next& m_next;
  bool m_ended = false;
};

CheckSummary FileProblem(ProblemSink& rSink, std::string sReason) {
  rSink.Found(Problem{Problem::kFile, 0, 0, CString(), std::move(sReason)});
  CheckSummary summary;
  summary.nProblems = 1;
  summary.bReadable = false;
  return summary;
}

// Checks the input, first and then the chunks next() gives; *pReadError (when given) is set by
// next() when the input cannot be read, and the check then reports that alone.
// Checks the input that start() gives from its beginning: its first chunk, then the chunks
// next() gives. Our reader reads it first where it may; when it declines, libxml2 reads it
// again from the start and the problems found so far are dropped. *pReadError (when given) is
// set by next() when the input cannot be read, and the check then reports that alone.
template <class Start, class Next>
CheckSummary Run(Vocabulary eVocabulary, Start&& start, Next&& next, bool bFromString,
                 ProblemSink& rSink, bool bSpill, const int* pReadError) {
  dom::InitLibxml();
  dom::ErrorCapture quiet;  // nothing may reach stderr
  std::string_view first = start();
  if (pReadError && *pReadError) return FileProblem(rSink, std::strerror(*pReadError));
  // A refusal before any reading: that one problem alone.
  const auto refused = [&](internal::Place at, std::string sReason) {
    internal::ProblemQueue none(bSpill);
    internal::Validator validator(eVocabulary, none, nullptr);
    validator.Fatal(Problem::kParse, at, std::move(sReason));
    return validator.Finish(rSink);
  };
  // What load refuses is said as load says it; a string is refused besides in any encoding but
  // UTF-8, which a file may be in.
  std::string sRefused = dom::EncodingRefusal(first, bFromString ? "CheckXML" : nullptr);
  if (!sRefused.empty()) return refused(internal::Place{1, 1}, std::move(sRefused));
  const auto choice = nexloS::internal::CurrentReaderChoice();
  std::string sUnits;
  if (choice != nexloS::internal::ReaderChoice::kLibxmlOnly &&
      dom::DetectUnits(first, &sUnits) == dom::Units::kBytes) {
    internal::ProblemQueue queue(bSpill);
    OwnSource source(eVocabulary, queue);
    ChunkSource<Next> chunks(first, next);
    const std::size_t nChunk = nexloS::internal::CurrentReaderChunk();
    if (dom::ReadOwn(chunks, nChunk ? nChunk : dom::kOwnChunk, bFromString, source) &&
        !(pReadError && *pReadError))
      return source.Validator().Finish(rSink);
    if (choice == nexloS::internal::ReaderChoice::kOwnOnly)
      return refused(internal::Place{}, nexloS::internal::kDeclinedReason);
    first = start();
  }
  if (pReadError && *pReadError) return FileProblem(rSink, std::strerror(*pReadError));
  internal::ProblemQueue queue(bSpill);
  LibxmlSource source(eVocabulary, queue);
  dom::SaxDriver driver(source);
  driver.Run(first, next, bFromString);
  if (pReadError && *pReadError) return FileProblem(rSink, std::strerror(*pReadError));
  return source.Validator().Finish(rSink);
}

CheckSummary XmlSummary(const CString& sXML, Vocabulary eVocabulary, ProblemSink& rSink,
                        bool bSpill) {
  std::string_view rest;
  const auto next = [&rest] {
    const std::string_view piece = rest.substr(0, kReadChunk);
    rest.remove_prefix(piece.size());
    return piece;
  };
  const auto start = [&] {
    rest = sXML;
    return next();
  };
  return Run(eVocabulary, start, next, true, rSink, bSpill, nullptr);
}

CheckSummary FileSummary(const CString& sPath, Vocabulary eVocabulary, ProblemSink& rSink,
                         bool bSpill, ProgressFn pProgress, void* pContext) {
  struct stat st;
  dom::FileRefusal why;
  const int fd = dom::OpenToRead(sPath, &st, &why);
  if (fd < 0)
    return FileProblem(rSink, why.nul    ? "The path holds a NUL character"
                              : why.kind ? "Not a regular file"
                                         : std::strerror(why.error));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string buffer(kReadChunk, '\0');
  std::string head;
  int nReadError = 0;
  unsigned long long nRead = 0;
  const unsigned long long nSize = static_cast<unsigned long long>(st.st_size);
  bool bEnded = false;
  const auto next = [&]() -> std::string_view {
    std::size_t n = 0;
    if (!bEnded) {
      n = dom::ReadFull(fd, buffer.data(), buffer.size(), &nReadError);
      bEnded = n < buffer.size();
      nRead += n;
    }
    if (pProgress) pProgress(pContext, nRead, nSize);
    return std::string_view(buffer.data(), n);
  };
  // The file from its start, again when our reader declined it.
  bool bStarted = false;
  const auto start = [&]() -> std::string_view {
    if (bStarted && ::lseek(fd, 0, SEEK_SET) < 0) {
      nReadError = errno;
      return {};
    }
    bStarted = true;
    bEnded = false;
    nRead = 0;
    head.assign(next());
    return head;
  };
  return Run(eVocabulary, start, next, false, rSink, bSpill, &nReadError);
}

// Keeps what a check hands on, for the checks that return it whole.
class Collector final : public ProblemSink {
 public:
  explicit Collector(CheckResult& rResult) : m_result(rResult) {}
  void Found(const Problem& rProblem) override { m_result.problems.push_back(rProblem); }

 private:
  CheckResult& m_result;
};

}  // namespace

CheckResult CheckXML(const CString& sXML, Vocabulary eVocabulary) {
  CheckResult result;
  Collector collector(result);
  result.eVocabulary = XmlSummary(sXML, eVocabulary, collector, false).eVocabulary;
  return result;
}

CheckSummary CheckXML(const CString& sXML, Vocabulary eVocabulary, ProblemSink& rSink) {
  return XmlSummary(sXML, eVocabulary, rSink, true);
}

CheckResult CheckFile(const CString& sPath, Vocabulary eVocabulary, ProgressFn pProgress,
                      void* pContext) {
  CheckResult result;
  Collector collector(result);
  result.eVocabulary =
      FileSummary(sPath, eVocabulary, collector, false, pProgress, pContext).eVocabulary;
  return result;
}

CheckSummary CheckFile(const CString& sPath, Vocabulary eVocabulary, ProblemSink& rSink,
                       ProgressFn pProgress, void* pContext) {
  return FileSummary(sPath, eVocabulary, rSink, true, pProgress, pContext);
}

namespace {

// The first problems as the command prints them, one a line, then how many more.
CString Listed(const CString& sSource, const std::vector<Problem>& problems) {
  std::string out;
  const std::size_t n = std::min(problems.size(), kProblemsInMessage);
  for (std::size_t k = 0; k < n; ++k) {
    const Problem& p = problems[k];
    if (k) out += '\n';
    if (!sSource.empty()) out += sSource + ":";
    if (p.nLine > 0) out += std::to_string(p.nLine) + ":" + std::to_string(p.nColumn) + ":";
    if (!out.empty() && out.back() == ':') out += ' ';
    if (!p.sPath.empty() && p.eKind != Problem::kParse) out += p.sPath + ": ";
    out += p.sMessage;
  }
  if (problems.size() > n)
    out += "\n(and " + std::to_string(problems.size() - n) + " more " +
           (problems.size() - n == 1 ? "problem" : "problems") + ")";
  return out;
}

}  // namespace

CCheckException::CCheckException(const CString& sSource, std::vector<Problem> problems)
    : CXmlException(0, Listed(sSource, problems)), m_problems(std::move(problems)) {}
CCheckException::CCheckException(const CCheckException& other) = default;
CCheckException& CCheckException::operator=(const CCheckException& other) = default;
CCheckException::~CCheckException() = default;

const std::vector<Problem>& CCheckException::GetProblems() const noexcept { return m_problems; }

namespace internal {

bool LoadStrictly(const IXMLDOMDocumentPtr& spDoc, const CString& sSource, bool bFile) {
  dom::InitLibxml();
  ProblemQueue queue(true);
  OwnSource source(Vocabulary::kAuto, queue);
  bool bSeen = false;
  const bool bLoaded = bFile ? dom::LoadAlso(spDoc.GetInterfacePtr(), sSource, source, &bSeen)
                             : dom::LoadXMLAlso(spDoc.GetInterfacePtr(), sSource, source, &bSeen);
  if (!bLoaded) return false;
  CheckResult result;
  if (bSeen) {
    Collector collector(result);
    source.Validator().Finish(collector);
  } else {
    // libxml2 read what our reader declined: checked in a pass of its own.
    result = bFile ? CheckFile(sSource) : CheckXML(sSource);
  }
  if (!result.problems.empty())
    throw CCheckException(bFile ? sSource : CString(), std::move(result.problems));
  return true;
}

namespace {

// Whether saving writes the value as it stands (a refused one is left to xml() to word).
bool Writable(std::string_view value) {
  // One look at each byte for the common case; what might be refused is looked at closely.
  bool bWide = false;
  for (std::size_t k = 0; k < value.size(); ++k) {
    const auto c = static_cast<unsigned char>(value[k]);
    if (c >= 0x80) {
      bWide = true;
    } else if (c < 0x20) {
      if (c != '\t' && c != '\n') return false;
    } else if ((c == '-' || c == '?') && k + 1 < value.size() &&
               value[k + 1] == (c == '-' ? '-' : '>')) {
      return false;
    }
  }
  std::uint32_t bad = 0;
  return !bWide || dom::IsXmlText(value, &bad);
}

}  // namespace

CheckResult CheckElement(IXMLDOMNode* pElement, const dom::QName* as, Vocabulary eVocabulary) {
  ProblemQueue queue(false);
  OwnSource source(eVocabulary, queue, false);
  if (!dom::WalkElement(pElement, as, source, &Writable)) (void)pElement->xml();
  CheckResult result;
  Collector collector(result);
  result.eVocabulary = source.Validator().Finish(collector).eVocabulary;
  return result;
}

void CheckBeforeSaving(const IXMLDOMDocumentPtr& spDoc) {
  CheckResult result = CheckDocument(spDoc);
  if (!result.problems.empty()) throw CCheckException(CString(), std::move(result.problems));
}

}  // namespace internal

}  // namespace check
}  // namespace nexloS
