// Three schema verdicts on one document: the checker's (CheckXML, through check.h alone, so that
// this keeps working whatever validates inside it), libxml2's schema validator on libxml2's tree,
// and Xerces-C's validating SAX2 parser, each against the vocabulary's schema of schemas/. The
// schemas are compiled once per process, and Xerces-C is initialised once per process, on first
// use. oracle_faults.h says which of their disagreements are known faults of an oracle.
//
// Readable means read to its end as well-formed, namespace-well-formed XML. The libxml2 verdict
// reads as the checker's reading does (libxml2 underneath, every error of libxml2's parser a
// refusal, its warnings not), so that these two agree on readability by design; Xerces-C's is
// its own: a fatal error is a refusal to read. CheckXML takes text, UTF-8 whatever its XML
// declaration names, and both oracles are told so.
#ifndef WAGEMILL_TESTS_SCHEMA_VERDICTS_H_
#define WAGEMILL_TESTS_SCHEMA_VERDICTS_H_

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include "wagemill/check/check.h"

namespace wagemill_testing {

using nexloS::check::Vocabulary;

enum class Verdict { kValid, kInvalid, kUnreadable };
enum class Oracle { kLibxml2, kXerces };

inline const char* VerdictName(Verdict v) {
  switch (v) {
    case Verdict::kValid:
      return "valid";
    case Verdict::kInvalid:
      return "invalid";
    case Verdict::kUnreadable:
      return "unreadable";
  }
  return "?";
}

inline std::ostream& operator<<(std::ostream& out, Verdict v) { return out << VerdictName(v); }

inline const char* OracleName(Oracle o) { return o == Oracle::kLibxml2 ? "libxml2" : "Xerces-C"; }

// A verdict with the first findings behind it, for the report of a disagreement.
struct Judgement {
  Verdict verdict = Verdict::kValid;
  std::string findings;
};

struct Verdicts {
  Judgement ours, libxml2, xerces;
  const Judgement& Of(Oracle o) const { return o == Oracle::kLibxml2 ? libxml2 : xerces; }
};

inline std::string SchemaFile(Vocabulary v) {
  return std::string(WAGEMILL_SOURCE_DIR "/schemas/") +
         (v == Vocabulary::kW2Batch ? "W2Batch.xsd" : "PayrollFormInfo.xsd");
}

namespace verdicts_detail {

constexpr std::size_t kFindingsKept = 600;  // bytes of findings a judgement keeps

inline void Note(std::string& findings, const std::string& line) {
  if (findings.size() < kFindingsKept) findings += line + "\n";
}

inline void Collect(void* sink, xmlErrorPtr error) {
  if (!error || error->level == XML_ERR_WARNING) return;
  std::string message = error->message ? error->message : "";
  while (!message.empty() && message.back() == '\n') message.pop_back();
  Note(*static_cast<std::string*>(sink), "line " + std::to_string(error->line) + ": " + message);
}

// Parse errors, refusals all, and warnings, which are not.
struct ParseErrors {
  std::string text;
  bool refused = false;
  static void Take(void* self, xmlErrorPtr error) {
    if (!error || error->level == XML_ERR_WARNING) return;
    static_cast<ParseErrors*>(self)->refused = true;
    Collect(&static_cast<ParseErrors*>(self)->text, error);
  }
};

class XercesErrors final : public xercesc::ErrorHandler {
 public:
  void warning(const xercesc::SAXParseException&) override {}
  void error(const xercesc::SAXParseException& e) override { Take(e, m_errors); }
  void fatalError(const xercesc::SAXParseException& e) override { Take(e, m_fatal); }
  void resetErrors() override {
    m_errors = m_fatal = 0;
    m_text.clear();
  }
  // What the reader threw without telling the handler (an input it cannot read at all).
  void Refused(const XMLCh* message) {
    ++m_fatal;
    char* text = xercesc::XMLString::transcode(message);
    Note(m_text, std::string("refused: ") + text);
    xercesc::XMLString::release(&text);
  }
  int Errors() const { return m_errors; }
  int Fatal() const { return m_fatal; }
  const std::string& Text() const { return m_text; }

 private:
  void Take(const xercesc::SAXParseException& e, int& count) {
    ++count;
    char* message = xercesc::XMLString::transcode(e.getMessage());
    Note(m_text, "line " + std::to_string(e.getLineNumber()) + ": " + message);
    xercesc::XMLString::release(&message);
  }
  int m_errors = 0, m_fatal = 0;
  std::string m_text;
};

// Everything compiled once: libxml2's schemas, and a Xerces-C reader per vocabulary holding that
// vocabulary's grammar alone, so that a document is judged against its own schema only.
class Oracles {
 public:
  Oracles() {
    xercesc::XMLPlatformUtils::Initialize();
    for (const Vocabulary v : {Vocabulary::kW2Batch, Vocabulary::kPayrollFormInfo}) {
      const std::string path = SchemaFile(v);
      std::string errors;
      xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.c_str());
      xmlSchemaSetParserStructuredErrors(parser, Collect, &errors);
      m_schemas[Slot(v)] = xmlSchemaParse(parser);
      xmlSchemaFreeParserCtxt(parser);
      if (!m_schemas[Slot(v)]) throw std::runtime_error("libxml2 cannot compile " + path + errors);

      xercesc::SAX2XMLReader* reader = xercesc::XMLReaderFactory::createXMLReader();
      m_readers[Slot(v)] = reader;
      reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, true);
      reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, true);
      reader->setFeature(xercesc::XMLUni::fgXercesDynamic, false);
      reader->setFeature(xercesc::XMLUni::fgXercesSchema, true);
      reader->setFeature(xercesc::XMLUni::fgXercesSchemaFullChecking, true);
      reader->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
      reader->setErrorHandler(&m_xercesErrors);
      if (!reader->loadGrammar(path.c_str(), xercesc::Grammar::SchemaGrammarType, true) ||
          m_xercesErrors.Errors() + m_xercesErrors.Fatal() > 0)
        throw std::runtime_error("Xerces-C cannot load " + path + ": " + m_xercesErrors.Text());
      // The grammar loaded here and no other: schema location hints are not followed, and no
      // entity is fetched.
      reader->setFeature(xercesc::XMLUni::fgXercesUseCachedGrammarInParse, true);
      reader->setFeature(xercesc::XMLUni::fgXercesLoadSchema, false);
      reader->setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    }
  }
  ~Oracles() {
    for (xercesc::SAX2XMLReader* reader : m_readers) delete reader;
    for (xmlSchemaPtr schema : m_schemas) xmlSchemaFree(schema);
    xercesc::XMLPlatformUtils::Terminate();
  }
  Oracles(const Oracles&) = delete;
  Oracles& operator=(const Oracles&) = delete;

  Judgement Libxml2(const std::string& xml, Vocabulary v) const {
    Judgement j;
    ParseErrors parse;
    const xmlStructuredErrorFunc before = xmlStructuredError;
    void* const beforeContext = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc(&parse, ParseErrors::Take);
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
        xmlReadMemory(
            xml.data(), static_cast<int>(xml.size()), "oracle.xml", "UTF-8",
            XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    xmlSetStructuredErrorFunc(beforeContext, before);
    if (!doc || parse.refused) {
      j.verdict = Verdict::kUnreadable;
      j.findings = parse.text.empty() ? "no document\n" : parse.text;
      return j;
    }
    std::unique_ptr<xmlSchemaValidCtxt, void (*)(xmlSchemaValidCtxtPtr)> valid(
        xmlSchemaNewValidCtxt(m_schemas[Slot(v)]), xmlSchemaFreeValidCtxt);
    xmlSchemaSetValidStructuredErrors(valid.get(), Collect, &j.findings);
    const int rc = xmlSchemaValidateDoc(valid.get(), doc.get());
    if (rc < 0) throw std::runtime_error("libxml2's validator failed inside: " + j.findings);
    j.verdict = rc == 0 ? Verdict::kValid : Verdict::kInvalid;
    return j;
  }

  Judgement Xerces(const std::string& xml, Vocabulary v) {
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(),
                                      "oracle.xml");
    static const XMLCh kUtf8[] = {'U', 'T', 'F', '-', '8', 0};
    source.setEncoding(kUtf8);
    m_xercesErrors.resetErrors();
    try {
      m_readers[Slot(v)]->parse(source);
    } catch (const xercesc::SAXParseException&) {
      // Reported to the handler already.
    } catch (const xercesc::XMLException& e) {
      m_xercesErrors.Refused(e.getMessage());
    }
    Judgement j;
    j.findings = m_xercesErrors.Text();
    j.verdict = m_xercesErrors.Fatal() > 0    ? Verdict::kUnreadable
                : m_xercesErrors.Errors() > 0 ? Verdict::kInvalid
                                              : Verdict::kValid;
    return j;
  }

 private:
  static int Slot(Vocabulary v) { return v == Vocabulary::kW2Batch ? 0 : 1; }
  xmlSchemaPtr m_schemas[2] = {nullptr, nullptr};
  xercesc::SAX2XMLReader* m_readers[2] = {nullptr, nullptr};
  XercesErrors m_xercesErrors;
};

inline Oracles& TheOracles() {
  static Oracles oracles;
  return oracles;
}

}  // namespace verdicts_detail

// The checker's schema verdict: valid when it finds no schema problem and reads the document to
// its end. Its other findings (what the typed classes would read wrongly) are no schema verdict.
inline Judgement OurVerdict(const std::string& xml, Vocabulary v) {
  const nexloS::check::CheckResult result = nexloS::check::CheckXML(xml, v);
  Judgement j;
  for (const nexloS::check::Problem& p : result.problems) {
    if (p.eKind != nexloS::check::Problem::kSchema && p.eKind != nexloS::check::Problem::kParse &&
        p.eKind != nexloS::check::Problem::kFile)
      continue;
    if (j.verdict == Verdict::kValid) j.verdict = Verdict::kInvalid;
    verdicts_detail::Note(j.findings,
                          "line " + std::to_string(p.nLine) + ": " + std::string(p.sMessage));
  }
  if (!result.Readable()) j.verdict = Verdict::kUnreadable;
  return j;
}

inline Judgement Libxml2Verdict(const std::string& xml, Vocabulary v) {
  return verdicts_detail::TheOracles().Libxml2(xml, v);
}

inline Judgement XercesVerdict(const std::string& xml, Vocabulary v) {
  return verdicts_detail::TheOracles().Xerces(xml, v);
}

inline Verdicts JudgeAll(const std::string& xml, Vocabulary v) {
  return Verdicts{OurVerdict(xml, v), Libxml2Verdict(xml, v), XercesVerdict(xml, v)};
}

}  // namespace wagemill_testing

#endif  // WAGEMILL_TESTS_SCHEMA_VERDICTS_H_
