// What the parser, the serialiser and the XSLT bridge share about libxml2.
#ifndef WAGEMILL_RUNTIME_DOM_LIBXML_H_
#define WAGEMILL_RUNTIME_DOM_LIBXML_H_

#include <libxml/xmlerror.h>
#include <libxml/xmlstring.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace nexloS {
namespace dom {

// Initialises libxml2 and libxslt once per process.
void InitLibxml();

std::mutex& XsltLock();

// A plain sentence from a libxml2 message: first line only, trimmed, capitalised, no final
// full stop.
std::string Sentence(const char* message);

// The names libxml2's SAX2 start-tag callback hands over, each interned in its dictionary: the
// same name comes with the same three pointers, so they key a table of names made from them.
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

// While alive, libxml2 (and, when asked, libxslt) report errors here instead of to stderr; the
// first one is kept. libxml2's handlers are per thread; libxslt's is one for the process, so
// whoever captures it must hold XsltLock().
class ErrorCapture {
 public:
  explicit ErrorCapture(bool with_xslt = false);
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  bool HasError() const { return !m_first.empty(); }
  const std::string& First() const { return m_first; }
  // Whether libxml2 or libxslt reported an allocation failure: both carry on after one and may
  // hand back a result that silently lacks what could not be allocated.
  bool OutOfMemory() const { return m_outOfMemory; }

 private:
  static void OnStructured(void* self, xmlErrorPtr error);
  static void OnGeneric(void* self, const char* format, ...);
  void Take(const std::string& line);
  std::string m_first;
  std::string m_generic;
  bool m_outOfMemory = false;
  bool m_wantsDetail = false;  // m_first is libxslt's "runtime error: element x" line alone
  xmlStructuredErrorFunc m_oldStructured;
  void* m_oldStructuredContext;
  xmlGenericErrorFunc m_oldGeneric;
  void* m_oldGenericContext;
  bool m_withXslt;
  xmlGenericErrorFunc m_oldXslt;
  void* m_oldXsltContext;
};

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_LIBXML_H_
