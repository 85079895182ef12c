// The checker: one SAX2 push parse whose events go both to our own bookkeeping (the element
// path, child counts, the text of simple elements) and to libxml2's schema validator, which is
// plugged in when the root element names the vocabulary. Nothing is kept of an element once it
// ends, so memory depends on the depth of the document, not on its size: text reaches the
// validator in pieces of at most kTextPiece bytes, and the findings of one element that say the
// same are one problem with a count. An element's problems are handed to the queue
// (internal/problem_queue.h) when it ends, their counts final; the queue puts them in order.
//
// The reading is load's reading by libxml2 (dom/driver.h), with its secure settings, its limits,
// its guards and its messages; an encoding load refuses is refused first, as load words it.
#include "wagemill/check/check.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlschemastypes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "wagemill/check/internal/problem_queue.h"
#include "wagemill/check/internal/vocabulary.h"
#include "wagemill/runtime/dom/driver.h"
#include "wagemill/runtime/dom/libxml.h"

namespace nexloS {
namespace check {
namespace {

using internal::ChildRule;
using internal::TypeInfo;
using internal::VocabularyInfo;

using dom::kReadChunk;
// libxml2 reports text in pieces of a few hundred bytes, and one entity reference as a piece of
// its own; the validator finds fault with each piece of text where none may stand. Pieces are
// joined up to this size before it sees them.
constexpr std::size_t kTextPiece = 64 * 1024;

const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// The compiled schemas of the calling thread: a validator only reads its schema, but libxml2
// does not promise that one schema may serve validators on several threads at once.
class ThreadSchemas {
 public:
  ~ThreadSchemas() {
    for (xmlSchemaPtr schema : m_schemas)
      if (schema) xmlSchemaFree(schema);
  }
  xmlSchemaPtr Get(const VocabularyInfo& info) {
    xmlSchemaPtr& schema = m_schemas[static_cast<std::size_t>(info.eVocabulary) - 1];
    if (!schema) {
      // libxml2 builds its table of built-in types on first use without a lock; two threads
      // compiling their first schemas at once would both build it.
      static std::once_flag once;
      std::call_once(once, [] { xmlSchemaInitTypes(); });
      dom::ErrorCapture quiet;
      xmlSchemaParserCtxtPtr parser = xmlSchemaNewMemParserCtxt(
          info.sSchemaText.data(), static_cast<int>(info.sSchemaText.size()));
      if (parser) {
        schema = xmlSchemaParse(parser);
        xmlSchemaFreeParserCtxt(parser);
      }
    }
    return schema;
  }

 private:
  xmlSchemaPtr m_schemas[internal::kVocabularies] = {};
};

// Empties a table kept in a reused frame; one that grew large is let go, so that emptying it
// again costs nothing for each of the many small elements that may follow.
template <class Table>
void Reset(Table& table) {
  if (table.bucket_count() > 64)
    Table().swap(table);
  else
    table.clear();
}

struct Finding {
  std::size_t nIndex;  // in the element's own problems
  unsigned long nRun;  // the text run it was last found in
};

// A problem of an element still open, with how many times it was found.
struct Pending {
  Problem problem;
  unsigned long long nSeq;
  long nCount;
};

// One open element. Frames are reused as the depth goes up and down, so that a long document
// allocates nothing per element once its deepest path has been seen.
struct Frame {
  std::string sName;
  int nIndex = 1;
  bool bShowIndex = false;
  long nLine = 0;
  long nColumn = 0;
  const TypeInfo* pType = nullptr;  // null outside the vocabulary's tree
  const ChildRule* pRule = nullptr;
  bool bSimple = false;
  // The text is handed to the validator at the element's end, through ValidatorText.
  bool bHeld = false;
  std::string sText;
  std::vector<int> counts;                        // per child rule of pType
  std::unordered_map<std::string, int> siblings;  // how many children of each name so far
  // Each finding of this element so far, by its kind and message.
  std::unordered_map<std::string, Finding> findings;
  std::vector<Pending> own;  // its problems, in the order found
};

class Checker final : public dom::SaxSink {
 public:
  Checker(Vocabulary eRequested, internal::ProblemQueue& rQueue)
      : m_eRequested(eRequested), m_queue(rQueue) {}
  ~Checker() { StopValidator(); }
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  void SetContext(xmlParserCtxtPtr ctxt) override { m_ctxt = ctxt; }

  void Fatal(Problem::Kind eKind, long nLine, long nColumn, std::string sMessage) {
    if (m_bFatal) return;
    m_bFatal = true;
    m_fatal = Problem{eKind, nLine, nColumn, m_nDepth > 0 ? Path(m_nDepth) : CString(),
                      std::move(sMessage)};
  }
  // The reading's refusal, at the path where it stopped.
  void Failed(const dom::ParseFailure& f) override {
    Fatal(Problem::kParse, f.line, f.column, f.reason);
  }

  // The checker reads no declaration, comment or instruction.
  void Declaration(xmlParserCtxtPtr) override {}
  void Comment(const xmlChar*) override {}
  void ProcessingInstruction(const xmlChar*, const xmlChar*) override {}

  void StartElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                    int nb_defaulted, const xmlChar** attributes) override {
    if (m_bFatal) return;
    FlushText();
    ++m_nRun;
    const std::string_view sLocal = Chars(local);
    const std::string_view sUri = uri ? Chars(uri) : "";
    // Grown before any frame is referred to: growing moves them.
    if (m_frames.size() <= static_cast<std::size_t>(m_nDepth)) m_frames.emplace_back();
    Reset(m_frames[m_nDepth].findings);
    if (m_nDepth == 0) StartRoot(sLocal, sUri);

    Frame* pParent = m_nDepth > 0 ? &m_frames[m_nDepth - 1] : nullptr;
    if (pParent && pParent->bHeld) {
      // Simple content with an element in it: the validator refuses it whatever the text.
      pParent->bHeld = false;
      HandText(pParent->sText, false);
    }
    ++m_nDepth;
    Frame& f = m_frames[m_nDepth - 1];
    f.sName.assign(sLocal);
    f.pType = nullptr;
    f.pRule = nullptr;
    f.bHeld = false;
    f.sText.clear();
    Reset(f.siblings);
    f.nIndex = pParent ? NextIndex(*pParent, sLocal) : 1;
    TagStart(f.nLine, f.nColumn);

    const bool bOurs = m_pInfo && sUri == m_pInfo->sNamespace;
    bool bForeign = false;
    if (!pParent) {
      if (bOurs && sLocal == m_pInfo->sRoot) f.pType = m_pInfo->pRootType;
    } else if (pParent->pType && pParent->pType->bComplex) {
      if (bOurs) {
        f.pRule = pParent->pType->Child(sLocal);
        if (f.pRule) {
          ++pParent->counts[static_cast<std::size_t>(f.pRule - pParent->pType->children.data())];
          f.pType = f.pRule->pType;
        }
      } else {
        bForeign = true;
      }
    }
    f.bShowIndex = f.nIndex > 1 || (f.pRule && f.pRule->nMax != 1);
    if (bForeign)
      Typed(m_nDepth, "The element " + std::string(sLocal) + " is in " +
                          (sUri.empty() ? std::string("no namespace")
                                        : "the namespace '" + std::string(sUri) + "'") +
                          ", not in " + m_pInfo->sName + "'s; the typed classes do not see it");
    f.bSimple = f.pType && !f.pType->bComplex;
    f.bHeld = f.bSimple && internal::RewritesForValidator(*f.pType);
    if (f.pType && f.pType->bComplex) f.counts.assign(f.pType->children.size(), 0);
    // The root class stands for the root whatever its name; only the children are looked up by
    // their full name, prefix included.
    if (bOurs && prefix && pParent && pParent->pType) NotePrefix(Chars(prefix));

    if (m_pValidSax && m_pValidSax->startElementNs)
      m_pValidSax->startElementNs(m_pValidData, local, prefix, uri, nb_namespaces, namespaces,
                                  nb_attributes, nb_defaulted, attributes);
  }

  void EndElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) override {
    if (m_bFatal || m_nDepth == 0) return;
    Frame& f = m_frames[m_nDepth - 1];
    if (f.bHeld)
      HandText(internal::ValidatorText(*f.pType, f.sText), false);
    else
      FlushText();
    ++m_nRun;
    if (m_pValidSax && m_pValidSax->endElementNs)
      m_pValidSax->endElementNs(m_pValidData, local, prefix, uri);
    if (f.pType && f.pType->bComplex) CheckCounts(f);
    if (f.bSimple) CheckValue(f);
    Hand(f);
    --m_nDepth;
  }

  void Characters(std::string_view text, bool bCdata) override {
    if (m_bFatal) return;
    Frame* f = m_nDepth > 0 ? &m_frames[m_nDepth - 1] : nullptr;
    if (f && f->bSimple) f->sText.append(text);
    if (!m_pValidSax || (f && f->bHeld)) return;
    if (!m_sPending.empty() && m_bPendingCdata != bCdata) FlushText();
    m_bPendingCdata = bCdata;
    m_sPending.append(text);
    if (m_sPending.size() >= kTextPiece) FlushText();
  }

  void SchemaError(const xmlError* error) {
    if (!error || error->level == XML_ERR_WARNING) return;
    // libxml2 quotes the value as it is, line breaks included; one problem is one line.
    std::string sRaw = error->message ? error->message : "";
    while (!sRaw.empty() && (sRaw.back() == '\n' || sRaw.back() == '.' || sRaw.back() == ' '))
      sRaw.pop_back();
    std::string sMessage;
    for (const char c : sRaw) sMessage += c == '\n' ? std::string("\\n") : std::string(1, c);
    // The path already says where; the namespace in every element name only adds noise.
    if (m_pInfo) {
      const std::string sBraced = "{" + m_pInfo->sNamespace + "}";
      for (std::size_t at; (at = sMessage.find(sBraced)) != std::string::npos;)
        sMessage.erase(at, sBraced.size());
    }
    Add(Problem::kSchema, m_nDepth, std::move(sMessage));
  }

  // Hands every problem to rSink, in order, the fatal one last.
  CheckSummary Finish(ProblemSink& rSink) {
    StopValidator();
    for (int k = 0; k < m_nDepth; ++k) Hand(m_frames[static_cast<std::size_t>(k)]);
    CheckSummary summary;
    summary.eVocabulary = m_eVocabulary;
    std::string sReason;
    if (!m_queue.Drain(rSink, &summary.nProblems, &sReason)) {
      rSink.Found(Problem{Problem::kFile, 0, 0, CString(),
                          "The problems found cannot be read back: " + sReason});
      ++summary.nProblems;
      summary.bReadable = false;
      return summary;
    }
    if (m_bFatal) {
      rSink.Found(m_fatal);
      ++summary.nProblems;
      summary.bReadable = false;
    }
    return summary;
  }

 private:
  // Hands the text gathered since the last element event to the validator.
  void FlushText() {
    HandText(m_sPending, m_bPendingCdata);
    m_sPending.clear();
  }
  void HandText(const std::string& sText, bool bCdata) {
    if (!m_pValidSax || sText.empty()) return;
    const auto* p = reinterpret_cast<const xmlChar*>(sText.data());
    const int n = static_cast<int>(sText.size());
    if (bCdata && m_pValidSax->cdataBlock)
      m_pValidSax->cdataBlock(m_pValidData, p, n);
    else if (!bCdata && m_pValidSax->characters)
      m_pValidSax->characters(m_pValidData, p, n);
  }

  void StartRoot(std::string_view sLocal, std::string_view sUri) {
    const Vocabulary eOwn = internal::ByNamespace(sUri);
    const Vocabulary eUsed = m_eRequested == Vocabulary::kAuto ? eOwn : m_eRequested;
    const std::string sRoot =
        sUri.empty() ? std::string(sLocal) : "{" + std::string(sUri) + "}" + std::string(sLocal);
    ++m_nDepth;  // so that the root's own position and path are reported
    m_frames.resize(std::max<std::size_t>(m_frames.size(), 1));
    m_frames[0].sName.assign(sLocal);
    m_frames[0].nIndex = 1;
    m_frames[0].bShowIndex = false;
    TagStart(m_frames[0].nLine, m_frames[0].nColumn);
    if (eUsed == Vocabulary::kAuto) {
      Typed(1, "The root element " + sRoot + " " + internal::BelongsToNone());
    } else if (eOwn != eUsed && eOwn != Vocabulary::kAuto) {
      Typed(1, "The root element belongs to the " + std::string(VocabularyName(eOwn)) +
                   " vocabulary, not to " + VocabularyName(eUsed));
    } else if (eOwn != eUsed) {
      Typed(1, "The root element " + sRoot + " is not " + VocabularyName(eUsed) + "'s root {" +
                   internal::Info(eUsed).sNamespace + "}" + internal::Info(eUsed).sRoot);
    }
    --m_nDepth;
    m_eVocabulary = eUsed;
    if (eUsed == Vocabulary::kAuto) return;
    m_pInfo = &internal::Info(eUsed);
    StartValidator();
  }

  void StartValidator() {
    static thread_local ThreadSchemas schemas;
    xmlSchemaPtr schema = schemas.Get(*m_pInfo);
    if (!schema) {
      Typed(1, "The built-in schema of " + m_pInfo->sName + " cannot be compiled");
      return;
    }
    m_valid = xmlSchemaNewValidCtxt(schema);
    if (!m_valid) throw std::bad_alloc();
    xmlSchemaSetValidStructuredErrors(
        m_valid,
        [](void* self, xmlErrorPtr error) { static_cast<Checker*>(self)->SchemaError(error); },
        this);
    m_pValidSax = nullptr;
    m_pValidData = nullptr;
    m_plug = xmlSchemaSAXPlug(m_valid, &m_pValidSax, &m_pValidData);
    if (!m_plug) throw std::bad_alloc();
  }

  void StopValidator() {
    if (m_plug) xmlSchemaSAXUnplug(m_plug);
    m_plug = nullptr;
    m_pValidSax = nullptr;
    if (m_valid) xmlSchemaFreeValidCtxt(m_valid);
    m_valid = nullptr;
  }

  // Where the start tag just read begins: libxml2 reports the position after it.
  void TagStart(long& rLine, long& rColumn) const {
    rLine = xmlSAX2GetLineNumber(m_ctxt);
    rColumn = xmlSAX2GetColumnNumber(m_ctxt);
    const xmlParserInputPtr in = m_ctxt->input;
    if (!in || !in->cur || !in->base) return;
    const xmlChar* p = in->cur;
    long nNewlines = 0;
    while (p > in->base && *p != '<') {
      --p;
      if (*p == '\n') ++nNewlines;
    }
    if (*p != '<') return;
    const long nBack = static_cast<long>(in->cur - p);
    if (nNewlines == 0) {
      rColumn = std::max(1L, rColumn - nBack);
      return;
    }
    rLine -= nNewlines;
    const xmlChar* q = p;
    while (q > in->base && q[-1] != '\n') --q;
    if (q == in->base && q[0] != '\n') {
      rColumn = 0;  // the line began in a part of the input already let go
      return;
    }
    rColumn = static_cast<long>(p - q) + 1;
  }

  int NextIndex(Frame& parent, std::string_view sName) {
    return ++parent.siblings[std::string(sName)];
  }

  CString Path(int nDepth) const {
    CString path;
    for (int k = 0; k < nDepth; ++k) {
      const Frame& f = m_frames[static_cast<std::size_t>(k)];
      path += "/" + f.sName;
      if (f.bShowIndex) path += "[" + std::to_string(f.nIndex) + "]";
    }
    return path;
  }

  void Add(Problem::Kind eKind, int nDepth, std::string sMessage) {
    long nLine = 0, nColumn = 0;
    if (nDepth > 0) {
      nLine = m_frames[static_cast<std::size_t>(nDepth - 1)].nLine;
      nColumn = m_frames[static_cast<std::size_t>(nDepth - 1)].nColumn;
    } else if (m_ctxt) {
      nLine = xmlSAX2GetLineNumber(m_ctxt);
      nColumn = xmlSAX2GetColumnNumber(m_ctxt);
    }
    if (nDepth > 0) {
      // The same finding of the same element again (the validator's, for each piece of text
      // where none may stand) only counts.
      std::string sKey(1, static_cast<char>('0' + eKind));
      sKey += sMessage;
      Frame& f = m_frames[static_cast<std::size_t>(nDepth - 1)];
      // A run of text reaches the validator in pieces when it is long: one run, one finding.
      const auto found = f.findings.find(sKey);
      if (found != f.findings.end()) {
        if (found->second.nRun != m_nRun) ++f.own[found->second.nIndex].nCount;
        found->second.nRun = m_nRun;
        return;
      }
      f.findings.emplace(std::move(sKey), Finding{f.own.size(), m_nRun});
      f.own.push_back(
          Pending{Problem{eKind, nLine, nColumn, Path(nDepth), std::move(sMessage)}, m_nSeq++, 1});
      return;
    }
    m_queue.Add(Problem{eKind, nLine, nColumn, CString(), std::move(sMessage)}, m_nSeq++);
  }

  // An element that ends hands its problems on, each with its count: nothing can add to them.
  void Hand(Frame& f) {
    for (Pending& p : f.own) {
      if (p.nCount > 1) p.problem.sMessage += " (" + std::to_string(p.nCount) + " times)";
      p.nCount = 1;
      m_queue.Add(std::move(p.problem), p.nSeq);
    }
    f.own.clear();
  }
  void Typed(int nDepth, std::string sMessage) {
    Add(Problem::kTyped, nDepth, std::move(sMessage));
  }

  void NotePrefix(const std::string& sPrefix) {
    if (!m_prefixes.insert(sPrefix).second) return;
    Typed(m_nDepth, "The " + m_pInfo->sName + " vocabulary is written with the prefix '" + sPrefix +
                        "'; the typed classes find no element written so (rewrite " +
                        "the document with the vocabulary in the default namespace)");
  }

  void CheckCounts(const Frame& f) {
    const std::vector<ChildRule>& rules = f.pType->children;
    for (std::size_t k = 0; k < rules.size(); ++k) {
      const ChildRule& rule = rules[k];
      const int n = f.counts[k];
      if (n == 0 && rule.nMin > 0) {
        Typed(m_nDepth, "Missing " + rule.sName + ": the typed class throws \"Not found\" " +
                            "when it is read");
      } else if (n < rule.nMin) {
        Typed(m_nDepth, std::to_string(n) + " " + rule.sName + " where the class needs at least " +
                            std::to_string(rule.nMin));
      } else if (n > rule.nMax) {
        Typed(m_nDepth, std::to_string(n) + " " + rule.sName + " where the class allows " +
                            std::to_string(rule.nMax) +
                            (rule.nMax == 1 ? "; only the first is read" : ""));
      }
    }
  }

  void CheckValue(const Frame& f) {
    std::string sWhy;
    const bool bOverride = f.pRule && !f.pRule->sValueClass.empty();
    const internal::ValueCheck pCheck = bOverride ? f.pRule->pValueCheck : f.pType->pValueCheck;
    if (pCheck && !pCheck(f.sText, sWhy)) Typed(m_nDepth, std::move(sWhy));
    if (!bOverride && f.pType->pValidate && !f.pType->pValidate(f.sText, sWhy))
      Typed(m_nDepth, f.pType->sRestrictedClass + "::Validate() refuses the value: " + sWhy);
  }

  Vocabulary m_eRequested;
  const VocabularyInfo* m_pInfo = nullptr;
  xmlParserCtxtPtr m_ctxt = nullptr;
  xmlSchemaValidCtxtPtr m_valid = nullptr;
  xmlSchemaSAXPlugPtr m_plug = nullptr;
  xmlSAXHandlerPtr m_pValidSax = nullptr;
  void* m_pValidData = nullptr;
  std::vector<Frame> m_frames;
  int m_nDepth = 0;
  std::unordered_set<std::string> m_prefixes;
  std::string m_sPending;  // text not yet handed to the validator
  bool m_bPendingCdata = false;
  unsigned long m_nRun = 0;  // counts the element events: the text between two is one run
  bool m_bFatal = false;
  Problem m_fatal{};
  Vocabulary m_eVocabulary = Vocabulary::kAuto;
  internal::ProblemQueue& m_queue;
  unsigned long long m_nSeq = 0;  // problems found so far, each counted once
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
template <class Next>
CheckSummary Run(Vocabulary eVocabulary, std::string_view first, Next&& next, bool bFromString,
                 ProblemSink& rSink, bool bSpill, const int* pReadError) {
  dom::InitLibxml();
  dom::ErrorCapture quiet;  // nothing may reach stderr
  internal::ProblemQueue queue(bSpill);
  Checker checker(eVocabulary, queue);
  // What load refuses is said as load says it; a string is refused besides in any encoding but
  // UTF-8, which a file may be in.
  const std::string sRefused = dom::EncodingRefusal(first, bFromString ? "CheckXML" : nullptr);
  if (!sRefused.empty()) {
    checker.Fatal(Problem::kParse, 1, 1, sRefused);
    return checker.Finish(rSink);
  }
  dom::SaxDriver driver(checker);
  driver.Run(first, next, bFromString);
  if (pReadError && *pReadError) return FileProblem(rSink, std::strerror(*pReadError));
  return checker.Finish(rSink);
}

CheckSummary XmlSummary(const CString& sXML, Vocabulary eVocabulary, ProblemSink& rSink,
                        bool bSpill) {
  std::string_view rest = sXML;
  const auto next = [&rest] {
    const std::string_view piece = rest.substr(0, kReadChunk);
    rest.remove_prefix(piece.size());
    return piece;
  };
  const std::string_view first = next();
  return Run(eVocabulary, first, next, true, rSink, bSpill, nullptr);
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
  const std::string first(next());
  if (nReadError) return FileProblem(rSink, std::strerror(nReadError));
  return Run(eVocabulary, first, next, false, rSink, bSpill, &nReadError);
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

}  // namespace check
}  // namespace nexloS
