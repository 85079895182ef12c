// What the parser, the serialiser and the XSLT bridge share about libxml2.
#ifndef WAGEMILL_RUNTIME_DOM_LIBXML_H_
#define WAGEMILL_RUNTIME_DOM_LIBXML_H_

#include <libxml/xmlerror.h>

#include <string>

namespace nexloS {
namespace dom {

// Initialises libxml2 and libxslt once per process.
void InitLibxml();

// A plain sentence from a libxml2 message: first line only, trimmed, capitalised, no final
// full stop.
std::string Sentence(const char* message);

// While alive, libxml2 and libxslt report this thread's errors here instead of to stderr; the
// first one is kept.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  bool HasError() const { return !m_first.empty(); }
  const std::string& First() const { return m_first; }

 private:
  static void OnStructured(void* self, xmlErrorPtr error);
  static void OnGeneric(void* self, const char* format, ...);
  std::string m_first;
  std::string m_generic;
  xmlStructuredErrorFunc m_oldStructured;
  void* m_oldStructuredContext;
  xmlGenericErrorFunc m_oldGeneric;
  void* m_oldGenericContext;
};

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_LIBXML_H_
