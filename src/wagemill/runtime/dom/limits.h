// Every limit of loading and saving, and of what loading keeps for the process, each with its
// reason. load, loadXML, the checker, format and the writer take their numbers from here, and so do
// the tests that probe them: a limit changed here moves every refusal and every test input with it.
// Never installed. Those that mirror libxml2's XML_MAX_* are held to them where libxml2's header is
// at hand (driver.cpp), so that the tests may include this header without libxml2's.
#ifndef WAGEMILL_RUNTIME_DOM_LIMITS_H_
#define WAGEMILL_RUNTIME_DOM_LIMITS_H_

#include <cstddef>
#include <cstdint>

namespace nexloS {
namespace dom {

// How much of a file is read, and handed to libxml2, at a time; loadXML's and CheckXML's text
// goes to libxml2 in pieces of this size too, as libxml2 refuses one piece beyond its lookup
// limit. libxml2's limits are met at chunk boundaries, so every reading by libxml2 uses this one
// size and refuses at the same places. Our reader, which never refuses (what it does not read
// libxml2 reads again from the start), asks for less at a time (kOwnChunk, reader.h).
inline constexpr std::size_t kReadChunk = 256 * 1024;

// What the readers accept, and so all that a save may write (the writer refuses the rest).
inline constexpr int kMaxDepth = 256;  // elements open at once
// libxml2 2.9 checks each attribute and each namespace declaration of a start tag against all
// the earlier ones, so a tag costs the square of their number: 300,000 attributes take 18 s,
// 300,000 declarations 13 s. Payroll elements carry a handful of attributes and documents a few
// declarations; at these caps the worst tag costs libxml2 tens of milliseconds.
inline constexpr int kMaxAttributes = 10000;  // on one start tag, besides declarations
inline constexpr int kMaxNamespaces = 1000;   // namespace declarations on one start tag

// What libxml2 reads without XML_PARSE_HUGE, which no reader sets. Whatever is written beyond
// these would save and then fail to load.
//
// Each prefix, local name and instruction target: XML_MAX_NAME_LENGTH.
inline constexpr std::size_t kMaxName = 50000;
// A start tag, comment, processing instruction or CDATA section, as written: libxml2 holds each
// whole in its input buffer, and refuses ("Huge input lookup") once that buffer runs more than
// XML_MAX_LOOKUP_LIMIT bytes past where it last trimmed it, which a chunk fed to it may bring
// down by up to a chunk; it is within XML_MAX_TEXT_LENGTH, libxml2's bound on a comment, an
// instruction or a value, too. Text is read in pieces and has no such bound.
inline constexpr std::size_t kMaxPiece = 9500000;
// libxml2 interns every distinct name and namespace URI in a dictionary that stops growing once
// its blocks pass XML_MAX_DICTIONARY_LIMIT bytes; its blocks grow fourfold, so below this total
// it never reaches that.
inline constexpr std::size_t kMaxDictionary = 7000000;

// How much of an over-wide tag's name a refusal quotes.
inline constexpr std::size_t kShownName = 200;

// Our own reader's bounds, below libxml2's on each: what goes beyond them it declines, and
// libxml2 reads (and applies its own bound).
inline constexpr std::size_t kMaxOwnName = 1000;      // bytes of a qualified name
inline constexpr std::size_t kMaxOwnPiece = 1 << 20;  // a start tag, comment, PI or CDATA section
inline constexpr std::size_t kMaxOwnNames = 1 << 20;  // distinct names and URIs, all together
static_assert(kMaxOwnName < kMaxName && kMaxOwnPiece < kMaxPiece && kMaxOwnNames < kMaxDictionary,
              "our reader declines before libxml2 refuses");

// The process's table of names with ids (names.cpp), which never shrinks.
// More names than this never get an id: past it (or past kMaxNameIdBytes of their text) names
// are counted and freed with their last node, so that files with ever new names cannot grow the
// process without end. A million names is far beyond any vocabulary, and at about 100 bytes each
// bounds the table near 100 MiB.
inline constexpr std::uint32_t kMaxNameIds = std::uint32_t{1} << 20;
inline constexpr std::size_t kMaxNameIdBytes = std::size_t{64} << 20;
// Ids kept beyond the cap for the names the program itself names (the generated classes' keys,
// see ChildNameOf in lookup.h): their number is bounded by its code, not by what it reads, and a
// table filled by files still leaves them their ids.
inline constexpr std::uint32_t kKeyNameIds = std::uint32_t{1} << 14;

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_LIMITS_H_
