// The reader's limits and guards, for the checker, which parses on its own and must refuse what
// load refuses, with the same message and position, before libxml2 spends anything on it.
#ifndef WAGEMILL_RUNTIME_DOM_GUARDS_H_
#define WAGEMILL_RUNTIME_DOM_GUARDS_H_

#include <libxml/parser.h>

#include "wagemill/runtime/dom/width.h"  // IWYU pragma: export

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nexloS {
namespace dom {

// What the parser reads, and so all that a save may write (the writer refuses the rest).
constexpr int kMaxDepth = 256;
// libxml2 2.9 checks each attribute and each namespace declaration of a start tag against all
// the earlier ones, so a tag costs the square of their number: 300,000 attributes take 18 s,
// 300,000 declarations 13 s. Payroll elements carry a handful of attributes and documents a few
// declarations; at these caps the worst tag costs libxml2 tens of milliseconds.
constexpr int kMaxAttributes = 10000;  // besides declarations
constexpr int kMaxNamespaces = 1000;   // declarations

// What libxml2 reads without XML_PARSE_HUGE, which the parser never sets. Whatever is written
// beyond these would save and then fail to load.
//
// Each prefix, local name and instruction target: XML_MAX_NAME_LENGTH.
constexpr std::size_t kMaxName = 50000;
// A start tag, comment, processing instruction or CDATA section, as written: libxml2 holds each
// whole in its input buffer, and refuses ("Huge input lookup") once that buffer runs more than
// 10000000 bytes past where it last trimmed it, which the chunks the parser feeds it may bring
// down to about 9740000. Text is read in pieces and has no such bound.
constexpr std::size_t kMaxPiece = 9500000;
// libxml2 interns every distinct name and namespace URI in a dictionary that stops growing once
// its blocks pass 10000000 bytes; its blocks grow fourfold, so below this total it never
// reaches that.
constexpr std::size_t kMaxDictionary = 7000000;

// The push parser hands a CDATA section on as it stands, where libxml2's own tree, as every
// reader must, has each "\r\n" and lone '\r' as a line feed; and it checks only the form of the
// UTF-8 there, so an overlong form would pass. Both are mended here, for load and for the
// readers that must read what load reads. A long section comes in pieces; one that starts where
// the last ended goes on with the same section, so a '\r' ending that piece and a '\n' opening
// this one are one line end.
class CdataPieces {
 public:
  // The piece as libxml2's tree holds it, valid until the next call; false when it is not
  // UTF-8, which load refuses as XML_ERR_INVALID_CHAR with kCdataNotUtf8.
  bool Take(xmlParserCtxtPtr ctxt, const xmlChar* ch, int len, std::string_view* piece);

 private:
  std::int64_t m_end = -1;  // where the last piece ended in the input
  bool m_cr = false;        // and whether its last character was a '\r'
  std::string m_mended;
};
inline constexpr const char* kCdataNotUtf8 = "Input is not proper UTF-8, indicate encoding !";

// Why the parser found no root element, from what stands at its position; *code is set to the
// libxml2 error code load reports with it.
std::string NoRootReason(xmlParserCtxtPtr ctxt, long* code);

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_GUARDS_H_
