/*
 * Sets up libxml2 and libxslt and turns their error callbacks into one readable sentence. A
 * capture installs its handlers on construction and puts the previous ones back on destruction.
 * Structured errors go straight to Take, while generic text is gathered until a newline completes
 * a line; Take keeps the first report and ignores later ones.
 */
#include "wagemill/runtime/dom/libxml.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace nexloS {
namespace dom {

void InitLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xsltInit();
  });
}

std::string Sentence(const char* message) {
  std::string s = message ? message : "";
  // Without a newline, find gives npos and substr keeps the whole text.
  s = s.substr(0, s.find('\n'));
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == '.'))
    s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start]))) ++start;
  s.erase(0, start);
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  // The result is never empty, so an error without text still makes HasError() true.
  return s.empty() ? "The XML parser failed" : s;
}

std::mutex& XsltLock() {
  // Never deleted, so the lock outlives static destruction.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

ErrorCapture::ErrorCapture(bool with_xslt)
    : m_oldStructured(xmlStructuredError),
      m_oldStructuredContext(xmlStructuredErrorContext),
      m_oldGeneric(xmlGenericError),
      m_oldGenericContext(xmlGenericErrorContext),
      m_withXslt(with_xslt),
      m_oldXslt(xsltGenericError),
      m_oldXsltContext(xsltGenericErrorContext) {
  xmlSetStructuredErrorFunc(this, &ErrorCapture::OnStructured);
  xmlSetGenericErrorFunc(this, &ErrorCapture::OnGeneric);
  if (m_withXslt) xsltSetGenericErrorFunc(this, &ErrorCapture::OnGeneric);
}

// Captures that overlap must end in reverse order of creation, or a handler pointing at a
// destroyed capture is put back.
ErrorCapture::~ErrorCapture() {
  xmlSetStructuredErrorFunc(m_oldStructuredContext, m_oldStructured);
  xmlSetGenericErrorFunc(m_oldGenericContext, m_oldGeneric);
  if (m_withXslt) xsltSetGenericErrorFunc(m_oldXsltContext, m_oldXslt);
}

void ErrorCapture::OnStructured(void* self, xmlErrorPtr error) {
  auto* capture = static_cast<ErrorCapture*>(self);
  // Tested before the level, so even a warning can set the flag.
  if (error && error->code == XML_ERR_NO_MEMORY) capture->m_outOfMemory = true;
  if (error && error->level != XML_ERR_WARNING) capture->Take(error->message ? error->message : "");
}

// libxslt opens each report with a line that says only where ("runtime error: element
// call-template"); the line after it says what went wrong, and both are kept.
void ErrorCapture::Take(const std::string& line) {
  if (m_wantsDetail) {
    m_wantsDetail = false;
    std::string detail = Sentence(line.c_str());
    const std::size_t start = line.find_first_not_of(" \t");
    // Sentence capitalised the detail, but it now follows a colon: "runtime error: element a",
    // then "no such name." gives "Runtime error: element a: no such name".
    if (start != std::string::npos) detail[0] = line[start];
    m_first += ": " + detail;
    return;
  }
  if (!m_first.empty()) return;
  m_first = Sentence(line.c_str());
  // rfind from position 0 is a prefix test.
  m_wantsDetail = line.rfind("runtime error", 0) == 0 || line.rfind("compilation error", 0) == 0;
}

void ErrorCapture::OnGeneric(void* self, const char* format, ...) {
  auto* capture = static_cast<ErrorCapture*>(self);
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Generic messages arrive in pieces; a line is complete at its newline.
  capture->m_generic += buffer;
  // libxslt reports its own allocation failures only as text.
  for (const char* sign : {"malloc failed", "out of memory", "Memory allocation failed"})
    if (capture->m_generic.find(sign) != std::string::npos) capture->m_outOfMemory = true;
  const std::size_t end = capture->m_generic.find('\n');
  if (end != std::string::npos) {
    capture->Take(capture->m_generic.substr(0, end));
    // Text after the newline stays as the start of the next line.
    capture->m_generic.erase(0, end + 1);
  }
}

}  // namespace dom
}  // namespace nexloS
