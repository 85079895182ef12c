// Our own reader of UTF-8 (and ASCII) documents, feeding the Builder the events libxml2's push
// parser would feed it.
//
// Invariants, which make it safe to put in front of libxml2:
//  - It accepts only what libxml2, with the settings parser.cpp gives it, accepts, and then
//    builds the same tree: the Builder gets the same events in the same order (text may come
//    in other pieces, which the Builder joins, but never as an empty piece outside CDATA: an
//    empty CDATA section is one empty piece, which the Builder keeps as a node).
//  - It never refuses. Whatever is not a document of the plain kind below, or might be read
//    otherwise by libxml2, it declines, and libxml2 reads the same input from the start: so
//    every refusal keeps libxml2's reason, line and column, and a document that libxml2 reads
//    after all keeps its tree.
//  - Linear in the input: every byte is looked at a bounded number of times; names are
//    checked once per distinct name, resolved once per distinct name and namespace scope, and
//    prefixes are found through per-prefix binding chains; duplicate attributes are found
//    through marks, never by comparing the attributes of a tag with each other.
//  - A file is read in pieces into a window (More), never whole. What lies before the
//    construct being read is consumed and may go; nothing points into it: names are copied
//    into an arena of the reader's own (Keep), text and values reach the builder, which copies
//    them, before the window moves. The window is only ever moved between constructs, and
//    between the pieces of a text, where no pointer into it is held but the one More moves.
//  - A construct's parser (StartTag, Comment, Instruction, Cdata, Declaration) sees the window
//    end as the input's end, so it is handed the construct only when the window holds all of
//    it, or the rest of the input, or more of it than kMaxOwnPiece (more than any such
//    construct the reader takes, so that it declines it as it would whole). Whole finds that
//    end; it looks at each byte once, however many pieces the construct arrives in, and keeps
//    only the unfinished construct when it reads more. Text, end tags and white space between
//    constructs have no bound: they are read across pieces as they come, text given to the
//    builder piece by piece (which joins the pieces) and a piece ending before a character,
//    reference or line end that the window holds only part of.
//  - The window grows only to hold one unfinished construct (capacity at most 4 times that
//    and a chunk, kept bytes moved only when they are at most a quarter of it), so keeping and
//    moving bytes costs a bounded amount per byte read.
//  - Read whole or in pieces of any size, a document gives the builder the same events, bar
//    the pieces text comes in: the differential fuzz target and the reader tests read their
//    inputs whole and in pieces of 1, 2, 3 and 7 bytes and compare.
//
// What it reads: an optional UTF-8 byte order mark; an optional XML declaration of version 1.0
// with an optional encoding (for a file, only UTF-8 by that name; loadXML reads any as UTF-8)
// and standalone; comments, processing instructions and white space around one root element;
// elements with attributes and namespace declarations; text with the five predefined entities
// and character references; CDATA sections. Every well-formedness and namespace rule is
// checked as it goes.
//
// What it declines: a DOCTYPE and any other "<!" than a comment or CDATA section; a
// declaration of another form or version; a file declaring any other encoding than UTF-8;
// anything ill-formed (bad UTF-8, characters XML 1.0 cannot hold, "]]>" in text, "--" in a
// comment, an undefined entity, a bare '&', '<' in a value, mismatched or missing tags, a
// second root, content outside the root); the namespace declarations libxml2 treats apart
// (prefix xml or xmlns, either reserved URI, an empty prefixed one) and URIs libxml2 does not
// parse; unbound prefixes; duplicate attributes by name or by namespace and local name; a
// carriage return in a comment, processing instruction or CDATA section (libxml2's push parser
// does not treat it the same everywhere); nesting deeper than kMaxDepth, more than
// kMaxAttributes attributes or kMaxNamespaces declarations on a tag; names over kMaxOwnName
// bytes, constructs over kMaxOwnPiece bytes, and more distinct names than kMaxOwnNames bytes
// (below libxml2's own bounds on each, which it then applies).
#include "wagemill/runtime/dom/reader.h"

#include <libxml/uri.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/limits.h"

namespace nexloS {
namespace dom {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

struct Declined {};
[[noreturn]] void Decline() { throw Declined(); }

// Byte classes.
enum : std::uint8_t {
  kNameStart = 1,   // ASCII letters and '_'; ':' is handled apart
  kNameChar = 2,    // those, digits, '-', '.'
  kSpace = 4,       // ' ', '\t', '\n', '\r'
  kTextStop = 8,    // what ends a plain run of text: '<', '&', ']', '\r', controls, non-ASCII
  kValueStop = 16,  // what ends a plain run of a value: '<', '&', quotes, controls, non-ASCII
  kTagStop = 32,    // what Whole looks for in a start tag: '<', '>', quotes
  kReference = 64   // what a reference holds before its ';': '#', letters and digits
};
struct Classes {
  std::uint8_t of[256] = {};
  constexpr Classes() {
    for (int c = 0; c < 256; ++c) {
      std::uint8_t k = 0;
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
      if (letter) k |= kNameStart | kNameChar;
      if ((c >= '0' && c <= '9') || c == '-' || c == '.') k |= kNameChar;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') k |= kSpace;
      if (c == '<' || c == '&' || c == ']' || c == '\r' || c < 0x20 || c >= 0x80) k |= kTextStop;
      if (c == '<' || c == '&' || c == '"' || c == '\'' || c < 0x20 || c >= 0x80) k |= kValueStop;
      if (c == '<' || c == '>' || c == '"' || c == '\'') k |= kTagStop;
      if (c == '#' || (c >= '0' && c <= '9') || (letter && c != '_')) k |= kReference;
      of[c] = k;
    }
  }
};
constexpr Classes kClass{};

bool IsXmlChar(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// XML 1.0 fifth edition, as libxml2 2.9 reads names without XML_PARSE_OLD10; ':' apart.
bool IsNameStartCp(std::uint32_t c) {
  if (c < 0x80) return kClass.of[c] & kNameStart;
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}
bool IsNameCp(std::uint32_t c) {
  if (c < 0x80) return kClass.of[c] & kNameChar;
  return IsNameStartCp(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

// One UTF-8 sequence at p (before end), strictly: its length, or 0 when it is not valid UTF-8.
std::size_t Decode(const unsigned char* p, const unsigned char* end, std::uint32_t* cp) {
  const unsigned c = p[0];
  const auto left = static_cast<std::size_t>(end - p);
  const auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  if (c < 0xC2) return 0;
  if (c < 0xE0) {
    if (!cont(1)) return 0;
    *cp = (c & 0x1F) << 6 | (p[1] & 0x3Fu);
    return 2;
  }
  if (c < 0xF0) {
    if (!cont(1) || !cont(2)) return 0;
    const std::uint32_t v = (c & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return 3;
  }
  if (c < 0xF5) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const std::uint32_t v =
        (c & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    if (v < 0x10000 || v > 0x10FFFF) return 0;
    *cp = v;
    return 4;
  }
  return 0;
}

void AppendUtf8(std::string* out, std::uint32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | c >> 6);
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | c >> 12);
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | c >> 18);
    *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Whether a name (no ':') is an NCName of the fifth edition.
bool IsNCName(std::string_view s) {
  if (s.empty()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  bool first = true;
  while (p < end) {
    std::uint32_t cp;
    const std::size_t n = Decode(p, end, &cp);
    if (!n || !(first ? IsNameStartCp(cp) : IsNameCp(cp))) return false;
    p += n;
    first = false;
  }
  return true;
}

// The first byte at or after p (before end) of the given class, or end.
const unsigned char* Find(const unsigned char* p, const unsigned char* end, std::uint8_t cls) {
#ifdef __SSE2__
  if (cls == kTextStop) {
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), rb = _mm_set1_epi8(']'),
                  cr = _mm_set1_epi8('\r'), low = _mm_set1_epi8(0x20);
    for (; end - p >= 16; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Signed: below 0x20, and every byte from 0x80 on.
      __m128i hit = _mm_cmplt_epi8(v, low);
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)));
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, rb), _mm_cmpeq_epi8(v, cr)));
      if (const int mask = _mm_movemask_epi8(hit))
        return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
  }
#endif
  while (p < end && !(kClass.of[*p] & cls)) ++p;
  return p;
}

// Where Whole starts to look for a construct's end, and what it looks for.
enum class Piece { kTag, kComment, kInstruction, kCdata, kDeclaration, kReference };

// A capped construct is handed to its parser once the window holds this much of it.
constexpr std::size_t kPieceWindow = kMaxOwnPiece + 16;
constexpr std::size_t kArenaBlock = 8 * 1024;
// The longest layout run Layout takes (a longer one is read as text): well under what a layout
// code holds.
constexpr std::size_t kLayoutScan = 256;

// How many bits of a byte are set, for counting lines and characters (PlaceOf).
struct BitCounts {
  std::uint8_t of[256];
  constexpr BitCounts() : of() {
    for (int i = 0; i < 256; ++i) of[i] = static_cast<std::uint8_t>((i & 1) + of[i / 2]);
  }
};
constexpr BitCounts kBitCounts;
constexpr const std::uint8_t* kBitCount = kBitCounts.of;

// Whether a sink asks where its events stand; the builder does not, and pays nothing for it.
template <class Sink>
constexpr bool kPlaces = !std::is_same_v<Sink, Builder>;

template <class Sink>
class OwnReader {
 public:
  // The whole input, held by the caller: the window is all of it from the start.
  OwnReader(std::string_view input, bool from_string, Sink& b)
      : m_start(reinterpret_cast<const unsigned char*>(input.data())),
        m_end(m_start + input.size()),
        m_eof(true),
        m_fromString(from_string),
        m_b(b) {
    Init();
  }

  // Input pulled from source, chunk bytes at a time.
  OwnReader(InputSource& source, std::size_t chunk, bool from_string, Sink& b)
      : m_source(&source),
        m_chunk(chunk ? chunk : 1),
        m_cap(4 * m_chunk),
        m_buf(new unsigned char[m_cap]),
        m_start(m_buf.get()),
        m_end(m_start),
        m_eof(false),
        m_fromString(from_string),
        m_b(b) {
    Init();
  }

  std::size_t Window() const { return m_source ? m_peak : 0; }

  void Read() {
    const unsigned char* p = Ensure(m_start, 3);
    // libxml2 skips a byte order mark in a file; loadXML's text, switched to UTF-8 before
    // libxml2 sees it, keeps it and is refused.
    if (m_end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
      if (m_fromString) Decline();
      p += 3;
    }
    p = Ensure(p, 6);
    if (m_end - p >= 6 && std::memcmp(p, "<?xml", 5) == 0 && (kClass.of[p[5]] & kSpace)) {
      p = Whole(p, Piece::kDeclaration);
      p = Declaration(p + 5);
    }
    // The prolog, the root and what follows it.
    bool root_done = false;
    for (;;) {
      p = SpacesAcross(p);
      if (p == m_end) {
        if (!root_done) Decline();
        return;
      }
      p = Ensure(p, 2);
      if (*p != '<' || m_end - p < 2) Decline();
      if (p[1] == '?') {
        p = Instruction(Whole(p, Piece::kInstruction));
      } else if (p[1] == '!') {
        p = Ensure(p, 4);
        if (m_end - p < 4 || p[2] != '-' || p[3] != '-') Decline();
        p = Comment(Whole(p, Piece::kComment));
      } else if (!root_done) {
        p = Content(p);
        root_done = true;
      } else {
        Decline();
      }
    }
  }

 private:
  struct NameInfo {
    std::string_view text;
    std::uint32_t prefix = kNone;  // the raw id of the prefix, when there is one
    std::uint32_t local = kNone;   // the raw id of the local part, when there is a prefix
    std::uint32_t tag = 0;         // the last tag it was an attribute of, for duplicates
    bool checked = false, valid = false;
    std::uint32_t elementScope = kNone;
    const QName* element = nullptr;
    std::uint32_t attrScope = kNone;
    const QName* attr = nullptr;
    std::uint32_t attrUri = 0;
  };
  struct Binding {
    std::uint32_t prefix;  // raw id, or kNone for the default namespace
    std::uint32_t uri;
    std::uint32_t prev;  // the binding of the same prefix that this one hides, or kNone
  };
  struct Frame {
    std::uint32_t name;
    std::uint32_t bindings;  // m_bindings.size() before the element's own
    std::uint32_t scope;     // the scope around the element
    std::uint32_t last;      // the name of its last child element so far, or kNone
  };
  // What child followed a child of that name (kNone: none before it) in an element of that
  // name the last time, for StartTag to try first. A fixed table: a pair that shares a slot
  // with another only costs a wrong guess.
  struct Guess {
    std::uint32_t parent = kNone, prev = kNone, next = kNone;
  };
  static constexpr std::size_t kGuessBits = 10;
  struct RawAttr {
    std::uint32_t name;
    std::size_t value;  // offset in m_values, or npos when the value is the input's own bytes
    const unsigned char* at;
    std::size_t size;
  };

  void Init() {
    m_counted = m_start;
    m_uris.emplace_back();
    m_uriIds.emplace(std::string(), 0);
    m_uriChecked.push_back(true);
  }

  // ---- the window

  // Reads the next piece after the window. The bytes before keep are consumed: they may go,
  // and keep is moved with the bytes it points to (nothing else into the window stays valid).
  // False at the end of the input.
  bool More(const unsigned char*& keep) {
    if (m_eof) return false;
    const auto kept = static_cast<std::size_t>(m_end - keep);
    std::size_t used = static_cast<std::size_t>(m_end - m_buf.get());
    if (m_cap - used < m_chunk) {
      if constexpr (kPlaces<Sink>) {
        PlaceOf(keep);
        m_counted = nullptr;  // set again once the window has moved
      }
      // Kept bytes that are at most a quarter of the window are moved to its front, which
      // makes room for three times as many; more, and the window grows to four times them and
      // a chunk. Either way a chunk fits after them (the window is at least four chunks).
      if (kept > m_cap / 4) {
        const std::size_t cap = 4 * (kept + m_chunk);
        std::unique_ptr<unsigned char[]> grown(new unsigned char[cap]);
        std::memcpy(grown.get(), keep, kept);
        m_buf = std::move(grown);
        m_cap = cap;
        if (cap > m_peak) m_peak = cap;
      } else if (keep != m_buf.get()) {
        std::memmove(m_buf.get(), keep, kept);
      }
      keep = m_buf.get();
      m_end = keep + kept;
      used = kept;
      if constexpr (kPlaces<Sink>) m_counted = keep;
    }
    const std::ptrdiff_t n = m_source->Read(reinterpret_cast<char*>(m_buf.get() + used), m_chunk);
    if (n < 0) Decline();  // libxml2 reads it again and says where reading failed
    if (n == 0) {
      m_eof = true;
      return false;
    }
    m_end += n;
    return true;
  }

  // p with at least n bytes from it in the window, unless the input ends first.
  const unsigned char* Ensure(const unsigned char* p, std::size_t n) {
    while (static_cast<std::size_t>(m_end - p) < n && More(p)) {
    }
    return p;
  }

  // White space from p on, across pieces; returns the first byte after it.
  const unsigned char* SpacesAcross(const unsigned char* p) {
    for (;;) {
      while (p < m_end && (kClass.of[*p] & kSpace)) ++p;
      if (p < m_end || !More(p)) return p;
    }
  }

  // p, at the start of a construct of that kind, with the window holding what its parser
  // needs (see the header): through the byte that ends it, or more than kPieceWindow bytes
  // of a capped one, or the rest of the input. Where a construct cannot end or hold a byte,
  // that byte ends the search too: its parser declines there, as it would on the whole input.
  const unsigned char* Whole(const unsigned char* p, Piece piece) {
    if (m_eof) return p;
    static constexpr std::size_t kFrom[] = {1, 4, 2, 9, 5, 1};  // after "<", "<!--", "<?", ...
    std::size_t at = kFrom[static_cast<int>(piece)];
    const bool capped = piece != Piece::kDeclaration && piece != Piece::kReference;
    unsigned char quote = 0;
    for (;;) {
      at = PieceEnd(piece, p, at, &quote);
      if (at == kFound || (capped && at > kPieceWindow) || !More(p)) return p;
    }
  }

  static constexpr std::size_t kFound = std::string_view::npos;

  // Looks for the end of the construct at p from p + at on: kFound when the window holds it,
  // else where to look on from once it holds more. *quote is the quote a tag's value is open
  // in, from one call to the next.
  std::size_t PieceEnd(Piece piece, const unsigned char* p, std::size_t at,
                       unsigned char* quote) const {
    const unsigned char* q = p + at;
    const unsigned char* const end = m_end;
    // The first byte c from q on after which the window holds `more` bytes that say whether
    // the construct ends there.
    const auto until = [&](unsigned char c, std::ptrdiff_t more, auto ends) {
      for (;;) {
        q = static_cast<const unsigned char*>(std::memchr(q, c, static_cast<std::size_t>(end - q)));
        if (!q) {
          q = end;
          return false;
        }
        if (end - q <= more) return false;
        if (ends(q)) return true;
        ++q;
      }
    };
    switch (piece) {
      case Piece::kTag:
        // Its first '>' outside quotes; a '<' anywhere in it is declined.
        for (;;) {
          while (q < end && !(kClass.of[*q] & kTagStop)) ++q;
          if (q == end) break;
          const unsigned char c = *q++;
          if (c == '<') return kFound;
          if (*quote) {
            if (c == *quote) *quote = 0;
          } else if (c == '>') {
            return kFound;
          } else {
            *quote = c;
          }
        }
        break;
      case Piece::kComment:  // the first "--", and the byte after it
        if (until('-', 2, [](const unsigned char* r) { return r[1] == '-'; })) return kFound;
        break;
      case Piece::kInstruction:
        if (until('?', 1, [](const unsigned char* r) { return r[1] == '>'; })) return kFound;
        break;
      case Piece::kCdata:
        if (until(']', 2, [](const unsigned char* r) { return r[1] == ']' && r[2] == '>'; }))
          return kFound;
        break;
      case Piece::kDeclaration:
        // Its '>', or a byte no declaration holds.
        for (; q < end; ++q) {
          const unsigned char c = *q;
          if (c == '>' || c >= 0x80 || (c < 0x20 && !(kClass.of[c] & kSpace))) return kFound;
        }
        break;
      case Piece::kReference:  // its ';', or any other byte that cannot stand before it
        for (; q < end; ++q)
          if (!(kClass.of[*q] & kReference)) return kFound;
        break;
    }
    return static_cast<std::size_t>(q - p);
  }

  // A copy of a name that outlives the window. Blocks never move, so the views stay valid.
  std::string_view Keep(const unsigned char* s, std::size_t n) {
    if (m_arenaLeft < n) {
      const std::size_t size = n > kArenaBlock ? n : kArenaBlock;
      m_arena.emplace_back(new char[size]);
      m_arenaAt = m_arena.back().get();
      m_arenaLeft = size;
    }
    std::memcpy(m_arenaAt, s, n);
    const std::string_view kept(m_arenaAt, n);
    m_arenaAt += n;
    m_arenaLeft -= n;
    return kept;
  }

  // ---- names

  // Whether the bytes at p are t's (the window holds t.size() of them), compared eight at a
  // time: names are short, and a call to memcmp costs more than most of them.
  static bool SameBytes(const unsigned char* p, std::string_view t) {
    const char* s = t.data();
    std::size_t n = t.size();
    std::uint64_t a, b;
    for (; n >= 8; n -= 8, p += 8, s += 8) {
      std::memcpy(&a, p, 8);
      std::memcpy(&b, s, 8);
      if (a != b) return false;
    }
    for (; n; --n, ++p, ++s)
      if (*p != static_cast<unsigned char>(*s)) return false;
    return true;
  }

  // Hashes eight bytes a step, the last step over the name's last eight bytes (or fewer).
  static std::uint32_t Hash(const unsigned char* s, std::size_t n) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = n * kMul;
    std::uint64_t w;
    std::size_t i = 0;
    for (; i + 8 < n; i += 8) {
      std::memcpy(&w, s + i, 8);
      h = (h ^ w) * kMul;
      h ^= h >> 29;
    }
    if (n >= 8) {
      std::memcpy(&w, s + n - 8, 8);
    } else {
      w = 0;
      std::memcpy(&w, s, n);
    }
    // Every bit of the name reaches the low bits, which pick the slot.
    h ^= w;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
  }

  // At most this many slots are looked at for one name. The table is at most half full, so
  // with this hash a run that long comes only of names made to collide (the longest in 300000
  // distinct names is about 40); the reader then declines (libxml2 reads them) rather than go
  // quadratic.
  static constexpr std::size_t kMaxProbes = 256;

  std::uint32_t Intern(const unsigned char* s, std::size_t n) {
    if (n == 0 || n > kMaxOwnName) Decline();
    const std::uint32_t h = Hash(s, n);
    if (m_slots.empty()) m_slots.assign(1024, kNone);
    std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = h & mask, probes = 0;; i = (i + 1) & mask) {
      if (++probes > kMaxProbes) Decline();
      const std::uint32_t id = m_slots[i];
      if (id == kNone) {
        m_namesBytes += n;
        if (m_namesBytes > kMaxOwnNames) Decline();
        NameInfo info;
        info.text = Keep(s, n);
        m_info.push_back(info);
        m_hashes.push_back(h);
        const auto nid = static_cast<std::uint32_t>(m_info.size() - 1);
        m_slots[i] = nid;
        if (m_info.size() * 2 > m_slots.size()) Grow();
        return nid;
      }
      const std::string_view t = m_info[id].text;
      if (m_hashes[id] == h && t.size() == n && SameBytes(s, t)) return id;
    }
  }

  void Grow() {
    std::vector<std::uint32_t> slots(m_slots.size() * 2, kNone);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t id = 0; id < m_info.size(); ++id) {
      std::size_t i = m_hashes[id] & mask;
      while (slots[i] != kNone) i = (i + 1) & mask;
      slots[i] = id;
    }
    m_slots.swap(slots);
  }

  // A qualified name: NCName, or NCName ':' NCName. Checked once per distinct name.
  NameInfo& Checked(std::uint32_t id) {
    if (!m_info[id].checked) {
      const std::string_view t = m_info[id].text;
      const std::size_t colon = t.find(':');
      bool valid;
      std::uint32_t prefix = kNone, local = kNone;
      if (colon == std::string_view::npos) {
        valid = IsNCName(t);
      } else {
        const std::string_view pre = t.substr(0, colon), loc = t.substr(colon + 1);
        valid = IsNCName(pre) && IsNCName(loc);
        if (valid) {
          prefix = Intern(reinterpret_cast<const unsigned char*>(pre.data()), pre.size());
          local = Intern(reinterpret_cast<const unsigned char*>(loc.data()), loc.size());
        }
      }
      NameInfo& info = m_info[id];  // Intern may have moved it
      info.checked = true;
      info.valid = valid;
      info.prefix = prefix;
      info.local = local;
    }
    NameInfo& info = m_info[id];
    if (!info.valid) Decline();
    return info;
  }

  // The end of the name that starts at p. Bytes from 0x80 on are taken into it and checked with
  // the rest of it once it is interned.
  const unsigned char* NameEnd(const unsigned char* p) const {
    if (p == m_end || !((kClass.of[*p] & kNameStart) || *p >= 0x80)) Decline();
    ++p;
    while (p < m_end && ((kClass.of[*p] & kNameChar) || *p == ':' || *p >= 0x80)) ++p;
    return p;
  }

  std::uint32_t UriId(std::string_view uri) {
    auto it = m_uriIds.find(std::string(uri));
    if (it != m_uriIds.end()) return it->second;
    m_namesBytes += uri.size();
    if (m_namesBytes > kMaxOwnNames) Decline();
    const auto id = static_cast<std::uint32_t>(m_uris.size());
    m_uris.emplace_back(uri);
    m_uriIds.emplace(std::string(uri), id);
    m_uriChecked.push_back(false);
    return id;
  }

  // What libxml2 checks of a declared URI: it parses it as it holds it (every '&' as "&#38;")
  // and refuses the declaration when that fails.
  void CheckUri(std::uint32_t id) {
    if (m_uriChecked[id]) return;
    const std::string& uri = m_uris[id];
    if (uri == kXmlNamespace || uri == kXmlnsNamespace) Decline();
    std::string held;
    for (const char c : uri) {
      if (c == '&')
        held += "&#38;";
      else
        held += c;
    }
    xmlURIPtr parsed = xmlParseURI(held.c_str());
    if (!parsed) Decline();
    xmlFreeURI(parsed);
    m_uriChecked[id] = true;
  }

  // The URI bound to a prefix (raw id; kNone: the default namespace) in the current scope.
  std::uint32_t Bound(std::uint32_t prefix) const {
    if (prefix == kNone) return m_defaultTop == kNone ? 0 : m_bindings[m_defaultTop].uri;
    if (prefix < m_top.size() && m_top[prefix] != kNone) return m_bindings[m_top[prefix]].uri;
    return kNone;
  }

  std::uint32_t& TopOf(std::uint32_t prefix) {
    if (prefix == kNone) return m_defaultTop;
    if (prefix >= m_top.size()) m_top.resize(m_info.size() + 16, kNone);
    return m_top[prefix];
  }

  void Bind(std::uint32_t prefix, std::uint32_t uri) {
    std::uint32_t& top = TopOf(prefix);
    m_bindings.push_back({prefix, uri, top});
    top = static_cast<std::uint32_t>(m_bindings.size() - 1);
  }

  void Unbind(std::size_t mark) {
    while (m_bindings.size() > mark) {
      const Binding& binding = m_bindings.back();
      TopOf(binding.prefix) = binding.prev;
      m_bindings.pop_back();
    }
  }

  // The URI of a prefix that may stand before a name: "xml" is bound everywhere, "xmlns" never
  // (its declarations are declined).
  std::uint32_t PrefixUri(std::uint32_t prefix) {
    const std::string_view text = m_info[prefix].text;
    if (text == "xml") {
      if (m_xmlUri == kNone) m_xmlUri = UriId(kXmlNamespace);
      return m_xmlUri;
    }
    const std::uint32_t uri = Bound(prefix);
    if (uri == kNone) Decline();
    return uri;
  }

  const QName* ElementName(std::uint32_t id) {
    NameInfo& info = Checked(id);
    if (info.elementScope == m_scope) return info.element;
    const std::uint32_t uri = info.prefix == kNone ? Bound(kNone) : PrefixUri(info.prefix);
    const QName* name = m_b.Name(m_uris[uri], info.text);
    NameInfo& again = m_info[id];
    again.elementScope = m_scope;
    again.element = name;
    return name;
  }

  const QName* AttrName(std::uint32_t id, std::uint32_t* uri_out) {
    NameInfo& info = Checked(id);
    if (info.attrScope != m_scope) {
      const std::uint32_t uri = info.prefix == kNone ? 0 : PrefixUri(info.prefix);
      const QName* name = m_b.Name(m_uris[uri], info.text);
      NameInfo& again = m_info[id];
      again.attrScope = m_scope;
      again.attr = name;
      again.attrUri = uri;
    }
    *uri_out = m_info[id].attrUri;
    return m_info[id].attr;
  }

  // ---- references and values

  // At '&': the character(s) the reference stands for, appended to out; returns what follows.
  const unsigned char* Reference(const unsigned char* p, std::string* out) const {
    const unsigned char* q = p + 1;
    if (q < m_end && *q == '#') {
      ++q;
      const bool hex = q < m_end && *q == 'x';  // libxml2 takes only a lower-case x
      if (hex) ++q;
      std::uint32_t value = 0;
      const unsigned char* digits = q;
      for (; q < m_end && *q != ';'; ++q) {
        unsigned d;
        const unsigned c = *q;
        if (c >= '0' && c <= '9')
          d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
          d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
          d = c - 'A' + 10;
        else
          Decline();
        value = value * (hex ? 16 : 10) + d;
        if (value > 0x10FFFF) Decline();
      }
      if (q == m_end || q == digits || !IsXmlChar(value)) Decline();
      AppendUtf8(out, value);
      return q + 1;
    }
    const unsigned char* s = q;
    while (q < m_end && q - s < 5 && *q != ';') ++q;
    if (q == m_end || *q != ';') Decline();
    const std::string_view name(reinterpret_cast<const char*>(s), static_cast<std::size_t>(q - s));
    if (name == "lt")
      *out += '<';
    else if (name == "gt")
      *out += '>';
    else if (name == "amp")
      *out += '&';
    else if (name == "apos")
      *out += '\'';
    else if (name == "quot")
      *out += '"';
    else
      Decline();
    return q + 1;
  }

  // A non-ASCII character at p, checked; returns what follows it.
  const unsigned char* Wide(const unsigned char* p) const {
    std::uint32_t cp;
    const std::size_t n = Decode(p, m_end, &cp);
    if (!n || !IsXmlChar(cp)) Decline();
    return p + n;
  }

  // The value after the opening quote at p, decoded and normalised into m_values unless it
  // needs neither; returns what follows the closing quote.
  const unsigned char* Value(const unsigned char* p, RawAttr* attr) {
    const unsigned char quote = *p++;
    const unsigned char* start = p;
    bool copied = false;
    std::size_t offset = 0;
    for (;;) {
      const unsigned char* run = p;
      while (p < m_end && !(kClass.of[*p] & kValueStop)) ++p;
      if (copied) m_values.append(reinterpret_cast<const char*>(run), p - run);
      if (p == m_end) Decline();
      const unsigned char c = *p;
      if (c == quote) break;
      if (c == '"' || c == '\'') {
        if (copied) m_values += static_cast<char>(c);
        ++p;
        continue;
      }
      if (c >= 0x80) {
        const unsigned char* after = Wide(p);
        if (copied) m_values.append(reinterpret_cast<const char*>(p), after - p);
        p = after;
        continue;
      }
      if (c == '<') Decline();
      if (!copied) {
        copied = true;
        offset = m_values.size();
        m_values.append(reinterpret_cast<const char*>(start), p - start);
      }
      if (c == '&') {
        p = Reference(p, &m_values);
      } else if (c == '\t' || c == '\n' || c == '\r') {
        // A line end, "\r\n" included, and a tab each become one space.
        m_values += ' ';
        p += c == '\r' && p + 1 < m_end && p[1] == '\n' ? 2 : 1;
      } else {
        Decline();  // another control character
      }
    }
    if (copied) {
      attr->value = offset;
      attr->size = m_values.size() - offset;
    } else {
      attr->value = std::string::npos;
      attr->at = start;
      attr->size = static_cast<std::size_t>(p - start);
    }
    return p + 1;
  }

  // ---- the declaration, comments, instructions

  const unsigned char* Spaces(const unsigned char* p) const {
    while (p < m_end && (kClass.of[*p] & kSpace)) ++p;
    return p;
  }

  bool At(const unsigned char* p, std::string_view s) const {
    return static_cast<std::size_t>(m_end - p) >= s.size() &&
           std::memcmp(p, s.data(), s.size()) == 0;
  }

  // name S? '=' S? quoted value, the value's text in *value; null when name is not at p.
  const unsigned char* Pseudo(const unsigned char* p, std::string_view name,
                              std::string_view* value) const {
    if (!At(p, name)) return nullptr;
    p = Spaces(p + name.size());
    if (p == m_end || *p != '=') Decline();
    p = Spaces(p + 1);
    if (p == m_end || (*p != '"' && *p != '\'')) Decline();
    const unsigned char quote = *p++;
    const unsigned char* start = p;
    while (p < m_end && *p != quote && *p != '?' && *p != '>' && *p < 0x80 && *p >= 0x20) ++p;
    if (p == m_end || *p != quote) Decline();
    *value =
        std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
    return p + 1;
  }

  // After "<?xml" and before the white space that must follow it.
  const unsigned char* Declaration(const unsigned char* p) {
    std::string data = "version=\"";
    std::string_view value;
    p = Spaces(p);
    const unsigned char* q = Pseudo(p, "version", &value);
    if (!q || value != "1.0") Decline();
    data.append(value);
    data += '"';
    p = q;
    const unsigned char* s = Spaces(p);
    if (s != p && (q = Pseudo(s, "encoding", &value))) {
      // EncName: [A-Za-z] ([A-Za-z0-9._] | '-')*
      if (value.empty() || !(kClass.of[static_cast<unsigned char>(value[0])] & kNameStart) ||
          value[0] == '_')
        Decline();
      for (const char c : value)
        if (!(kClass.of[static_cast<unsigned char>(c)] & kNameChar)) Decline();
      if (!m_fromString) {
        std::string lower;
        for (const char c : value) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lower != "utf-8" && lower != "utf8") Decline();
        data += " encoding=\"";
        data.append(value);
        data += '"';
      }
      p = q;
      s = Spaces(p);
    }
    if (s != p && (q = Pseudo(s, "standalone", &value))) {
      if (value == "yes")
        data += " standalone=\"yes\"";
      else if (value == "no")
        data += " standalone=\"no\"";
      else
        Decline();
      p = q;
      s = Spaces(p);
    }
    if (!At(s, "?>")) Decline();
    m_b.Declaration(data);
    return s + 2;
  }

  // Where stop first stands from q on: the characters before it must be XML characters other
  // than controls and '\r' (see above), in valid UTF-8; declines at the end of the input.
  const unsigned char* CharsUntil(const unsigned char* q, std::string_view stop) const {
    for (;;) {
      if (q == m_end) Decline();
      const unsigned char c = *q;
      if (c == static_cast<unsigned char>(stop[0]) &&
          static_cast<std::size_t>(m_end - q) >= stop.size() &&
          std::memcmp(q, stop.data(), stop.size()) == 0)
        return q;
      if (c >= 0x80) {
        q = Wide(q);
      } else if (c < 0x20 && c != '\t' && c != '\n') {
        Decline();
      } else {
        ++q;
      }
    }
  }

  // At "<!--".
  const unsigned char* Comment(const unsigned char* p) {
    const unsigned char* start = p + 4;
    const unsigned char* q = CharsUntil(start, "--");
    if (q + 2 == m_end || q[2] != '>') Decline();
    if (static_cast<std::size_t>(q - p) > kMaxOwnPiece) Decline();
    m_b.Comment(std::string_view(reinterpret_cast<const char*>(start), q - start));
    return q + 3;
  }

  // At "<?".
  const unsigned char* Instruction(const unsigned char* p) {
    const unsigned char* ts = p + 2;
    const unsigned char* te = NameEnd(ts);
    const std::string_view target(reinterpret_cast<const char*>(ts), te - ts);
    if (target.size() > kMaxOwnName || target.find(':') != std::string_view::npos ||
        !IsNCName(target))
      Decline();
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l')
      Decline();
    const unsigned char* q = te;
    if (At(q, "?>")) {
      m_b.ProcessingInstruction(target, {});
      return q + 2;
    }
    if (q == m_end || !(kClass.of[*q] & kSpace)) Decline();
    q = Spaces(q);
    const unsigned char* data = q;
    q = CharsUntil(q, "?>");
    if (static_cast<std::size_t>(q - p) > kMaxOwnPiece) Decline();
    m_b.ProcessingInstruction(target,
                              std::string_view(reinterpret_cast<const char*>(data), q - data));
    return q + 2;
  }

  // At "<![CDATA[".
  const unsigned char* Cdata(const unsigned char* p) {
    const unsigned char* start = p + 9;
    const unsigned char* q = CharsUntil(start, "]]>");
    if (static_cast<std::size_t>(q - p) > kMaxOwnPiece) Decline();
    if constexpr (kPlaces<Sink>) m_event = p;
    m_b.Characters(std::string_view(reinterpret_cast<const char*>(start), q - start), true);
    return q + 3;
  }

  // ---- elements

  // Text up to the next '<' (or the end of the input), given to the builder in pieces.
  const unsigned char* Text(const unsigned char* p) {
    for (;;) {
      p = TextPiece(p);
      if (p == m_end) {
        if (!More(p)) return p;
      } else if (*p == '<') {
        return p;
      } else if (*p == '&') {
        p = Whole(p, Piece::kReference);
      } else {
        p = Ensure(p, 4);
      }
    }
  }

  // The text from p up to the next '<', the end of the window, or where the window holds only
  // part of a character, a reference, a line end or a "]]>", given to the builder; returns
  // where it stopped. What stopped it short is read once the window holds more.
  const unsigned char* TextPiece(const unsigned char* p) {
    const unsigned char* start = p;
    bool copied = false;
    m_text.clear();
    for (;;) {
      const unsigned char* run = p;
      p = Find(p, m_end, kTextStop);
      if (copied) m_text.append(reinterpret_cast<const char*>(run), p - run);
      if (p == m_end || *p == '<') break;
      const unsigned char c = *p;
      const auto left = static_cast<std::size_t>(m_end - p);
      if (c == '\t' || c == '\n') {
        if (copied) m_text += static_cast<char>(c);
        ++p;
        continue;
      }
      if (c == ']') {
        if (left < 3 && !m_eof) break;
        if (left >= 3 && p[1] == ']' && p[2] == '>') Decline();
        if (copied) m_text += ']';
        ++p;
        continue;
      }
      if (c >= 0x80) {
        if (!m_eof && left < (c < 0xE0 ? 2u : c < 0xF0 ? 3u : 4u)) break;
        const unsigned char* after = Wide(p);
        if (copied) m_text.append(reinterpret_cast<const char*>(p), after - p);
        p = after;
        continue;
      }
      if (c != '&' && c != '\r') Decline();  // a control character
      if (!m_eof && (c == '\r' ? left < 2 : PieceEnd(Piece::kReference, p, 1, nullptr) != kFound))
        break;
      if (!copied) {
        copied = true;
        m_text.append(reinterpret_cast<const char*>(start), p - start);
      }
      if (c == '&') {
        p = Reference(p, &m_text);
      } else {
        m_text += '\n';
        p += p + 1 < m_end && p[1] == '\n' ? 2 : 1;
      }
    }
    if constexpr (kPlaces<Sink>) m_event = start;
    if (copied) {
      if (!m_text.empty()) m_b.Characters(m_text, false);
    } else if (p != start) {
      m_b.Characters(std::string_view(reinterpret_cast<const char*>(start), p - start), false);
    }
    return p;
  }

  // At '<' of the root's start tag: the root and everything in it; returns what follows.
  const unsigned char* Content(const unsigned char* p) {
    for (;;) {
      // At '<'.
      p = Ensure(p, 2);
      if (m_end - p < 2) Decline();
      const unsigned char c1 = p[1];
      if (c1 == '/') {
        p = EndTag(p);
        if (m_frames.empty()) return p;
      } else if (c1 == '?') {
        p = Instruction(Whole(p, Piece::kInstruction));
      } else if (c1 == '!') {
        p = Ensure(p, 9);  // enough to tell "<![CDATA[" from the rest
        if (At(p, "<!--"))
          p = Comment(Whole(p, Piece::kComment));
        else if (At(p, "<![CDATA["))
          p = Cdata(Whole(p, Piece::kCdata));
        else
          Decline();
      } else {
        bool empty = false;
        p = StartTag(Whole(p, Piece::kTag), &empty);
        if (empty && m_frames.empty()) return p;
      }
      p = Ensure(p, 1);
      if (p == m_end) Decline();
      if (*p != '<') p = Layout(p);
      if (p == m_end) Decline();
    }
  }

  // Text between tags; layout text (a line feed or nothing, then a run of spaces or of tabs,
  // then '<' in the window), the most of a document's text, goes to the builder with its code
  // found here, without the scan for what ends text.
  const unsigned char* Layout(const unsigned char* p) {
    const unsigned char* q = p + (*p == '\n');
    const unsigned char c = q < m_end ? *q : 0;
    if (c == ' ' || c == '\t') {
      const unsigned char* const stop = q + kLayoutScan < m_end ? q + kLayoutScan : m_end;
      while (q < stop && *q == c) ++q;
    }
    if (q == m_end || *q != '<') return Text(p);
    const auto line = static_cast<std::size_t>(*p == '\n');
    const auto run = static_cast<std::size_t>(q - p) - line;
    // The code as LayoutCode writes it: run length, tabs, line feed (the builder checks it).
    if constexpr (kPlaces<Sink>) m_event = p;
    m_b.Layout(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p)),
               static_cast<std::uint16_t>(run << 2 | (c == '\t' && run ? 2u : 0u) | line));
    return q;
  }

  const unsigned char* EndTag(const unsigned char* p) {
    if (m_frames.empty()) Decline();
    const Frame& frame = m_frames.back();
    const std::string_view want = m_info[frame.name].text;  // in the arena: More keeps it
    p = Ensure(p, 2 + want.size());
    const unsigned char* q = p + 2;
    if (static_cast<std::size_t>(m_end - q) < want.size() || !SameBytes(q, want)) Decline();
    q = SpacesAcross(q + want.size());
    if (q == m_end || *q != '>') Decline();
    m_b.EndElement();
    Unbind(frame.bindings);
    m_scope = frame.scope;
    m_frames.pop_back();
    return q + 1;
  }

  const unsigned char* StartTag(const unsigned char* p, bool* empty) {
    if (static_cast<int>(m_frames.size()) >= kMaxDepth) Decline();
    // The name that followed the previous sibling's (or came first) in a parent of this name
    // last time is tried first: when the window holds it here, and no name byte after it, it
    // is the name NameEnd and Intern would find, without hashing. One try per tag, over bytes
    // NameEnd would read anyway.
    const std::uint32_t parent = m_frames.empty() ? kNone : m_frames.back().name;
    const std::uint32_t prev = m_frames.empty() ? kNone : m_frames.back().last;
    if (m_guesses.empty()) m_guesses.resize(std::size_t{1} << kGuessBits);
    Guess& guess = m_guesses[(parent * 0x9E3779B1u ^ prev * 0x85EBCA77u) >> (32 - kGuessBits)];
    std::uint32_t name = kNone;
    const unsigned char* ne = nullptr;
    if (guess.parent == parent && guess.prev == prev && guess.next != kNone) {
      const std::string_view t = m_info[guess.next].text;
      const unsigned char* after = p + 1 + t.size();
      if (after < m_end && SameBytes(p + 1, t) && !(kClass.of[*after] & kNameChar) &&
          *after != ':' && *after < 0x80) {
        name = guess.next;
        ne = after;
      }
    }
    if (name == kNone) {
      ne = NameEnd(p + 1);
      name = Intern(p + 1, static_cast<std::size_t>(ne - p - 1));
      guess = {parent, prev, name};
    }
    if (!m_frames.empty()) m_frames.back().last = name;
    const unsigned char* q = ne;
    m_raw.clear();
    m_values.clear();
    std::size_t declarations = 0;
    ++m_tag;
    for (;;) {
      const unsigned char* s = Spaces(q);
      if (s == m_end) Decline();
      if (*s == '>') {
        q = s + 1;
        break;
      }
      if (*s == '/') {
        if (s + 1 == m_end || s[1] != '>') Decline();
        q = s + 2;
        *empty = true;
        break;
      }
      if (s == q) Decline();  // attributes are parted by white space
      const unsigned char* ae = NameEnd(s);
      const std::uint32_t attr = Intern(s, static_cast<std::size_t>(ae - s));
      NameInfo& info = m_info[attr];
      if (info.tag == m_tag) Decline();  // the same name twice
      info.tag = m_tag;
      q = Spaces(ae);
      if (q == m_end || *q != '=') Decline();
      q = Spaces(q + 1);
      if (q == m_end || (*q != '"' && *q != '\'')) Decline();
      RawAttr raw{attr, 0, nullptr, 0};
      q = Value(q, &raw);
      const std::string_view text = m_info[attr].text;
      if (text == "xmlns" || text.substr(0, 6) == "xmlns:") {
        if (++declarations > static_cast<std::size_t>(kMaxNamespaces)) Decline();
      } else if (m_raw.size() - declarations >= static_cast<std::size_t>(kMaxAttributes)) {
        Decline();
      }
      m_raw.push_back(raw);
    }
    if (static_cast<std::size_t>(q - p) > kMaxOwnPiece) Decline();

    const auto value_of = [&](const RawAttr& a) {
      return a.value == std::string::npos
                 ? std::string_view(reinterpret_cast<const char*>(a.at), a.size)
                 : std::string_view(m_values).substr(a.value, a.size);
    };
    // Declarations first: they hold for the element and all its attributes.
    const auto mark = static_cast<std::uint32_t>(m_bindings.size());
    const std::uint32_t outer = m_scope;
    m_ns.clear();
    if (declarations) {
      for (const RawAttr& a : m_raw) {
        const std::string_view text = m_info[a.name].text;
        if (text != "xmlns" && text.substr(0, 6) != "xmlns:") continue;
        const std::string_view uri = value_of(a);
        const std::uint32_t uri_id = UriId(uri);
        if (text == "xmlns") {
          if (!uri.empty()) CheckUri(uri_id);
          Bind(kNone, uri_id);
          m_ns.push_back({m_b.DeclarationName({}), {}});
        } else {
          // "xmlns:p": the prefix declared is the name's local part.
          const NameInfo& info = Checked(a.name);
          const std::uint32_t declared = info.local;
          const std::string_view prefix = m_info[declared].text;
          if (prefix == "xml" || prefix == "xmlns" || uri.empty()) Decline();
          CheckUri(uri_id);
          Bind(declared, uri_id);
          m_ns.push_back({m_b.DeclarationName(prefix), {}});
        }
      }
      m_scope = ++m_scopes;
    }
    const QName* element = ElementName(name);
    m_attrs.clear();
    bool prefixed = false;
    for (const RawAttr& a : m_raw) {
      const std::string_view text = m_info[a.name].text;
      if (declarations && (text == "xmlns" || text.substr(0, 6) == "xmlns:")) continue;
      std::uint32_t uri;
      m_attrs.push_back({AttrName(a.name, &uri), {}});
      prefixed = prefixed || uri != 0;
    }
    // Two prefixed attributes of one namespace and local name are one attribute twice.
    if (prefixed) {
      ++m_expandedTag;
      for (const RawAttr& a : m_raw) {
        const NameInfo& info = m_info[a.name];
        if (info.prefix == kNone || m_info[info.prefix].text == "xmlns") continue;
        const std::uint64_t key = static_cast<std::uint64_t>(info.attrUri) << 32 | info.local;
        std::uint32_t& seen = m_expanded[key];
        if (seen == m_expandedTag) Decline();
        seen = m_expandedTag;
      }
    }
    // The views, now that m_values no longer grows.
    std::size_t n = 0, a = 0;
    for (const RawAttr& r : m_raw) {
      const std::string_view text = m_info[r.name].text;
      if (declarations && (text == "xmlns" || text.substr(0, 6) == "xmlns:")) {
        m_ns[n].uri = m_uris[m_bindings[mark + n].uri];
        ++n;
      } else {
        m_attrs[a++].value = value_of(r);
      }
    }
    if constexpr (kPlaces<Sink>) m_event = p;
    m_b.StartElement(element, m_ns.data(), m_ns.size(), m_attrs.data(), m_attrs.size());
    if (*empty) {
      m_b.EndElement();
      Unbind(mark);
      m_scope = outer;
    } else {
      m_frames.push_back({name, mark, outer, kNone});
    }
    return q;
  }

  // The window: [m_start, m_end) at first, then from wherever the reading stands to m_end.
  // m_buf holds it unless the input is held whole by the caller (no m_source).
  InputSource* m_source = nullptr;
  std::size_t m_chunk = 0;
  std::size_t m_cap = 0;
  std::unique_ptr<unsigned char[]> m_buf;
  const unsigned char* m_start;
  const unsigned char* m_end;
  bool m_eof;  // nothing follows m_end
  std::size_t m_peak = m_cap;
  bool m_fromString;
  Sink& m_b;

  // ---- places, for a sink that asks (the checker)
  //
  // Lines and columns are counted up to the start of the last event asked about: m_counted is
  // in the window, at line m_line and column m_column (characters, from 1). The window lets go
  // of nothing before it is counted (More counts up to what it keeps).
 public:
  ReadEvents::Place PlaceOf(const unsigned char* p) {
    if (p < m_counted) return {m_line, m_column};  // asked again about an earlier event
    const unsigned char* q = m_counted;
    // The byte after a return counted at the window's end is the first one now held.
    if (m_crPending && q < m_end) {
      m_crPending = false;
      if (*q != '\n') ++m_line, m_column = 1;
    }
    // Sixteen bytes at a time where the window holds them: the line feeds, and the bytes that
    // start a character (all but 0x80 to 0xBF, which are below -64 as signed bytes) after the
    // last of them. SSE2 has no population count: a table of bytes' counts stands in.
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i continuation = _mm_set1_epi8(-65);
    while (q < p && m_end - q >= 16) {
      const auto n = static_cast<unsigned>(std::min<std::ptrdiff_t>(p - q, 16));
      const unsigned limit = n == 16 ? 0xFFFFu : (1u << n) - 1;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const auto all_feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)));
      unsigned feeds = all_feeds & limit;
      // A carriage return is a line end of its own unless a line feed follows it (in the
      // block, or just after it: where the window holds no byte after it, the bytes are
      // counted one at a time below).
      const unsigned returns =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))) & limit;
      if (returns) {
        unsigned lone = returns & ~(all_feeds >> 1);
        if (lone & 0x8000u) {
          if (m_end - q <= 16) break;
          if (q[16] == '\n') lone &= 0x7FFFu;
        }
        feeds |= lone;
      }
      unsigned starts =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, continuation))) & limit;
      if (feeds) {
        m_line += kBitCount[feeds & 0xFF] + kBitCount[feeds >> 8];
        starts >>= 32 - __builtin_clz(feeds);  // what follows the last line feed
        m_column = 1;
      }
      m_column += kBitCount[starts & 0xFF] + kBitCount[starts >> 8];
      q += n;
    }
    for (; q < p; ++q) {
      if (*q == '\r') {
        // A line end unless a line feed follows; the window's last byte waits for the next.
        if (q + 1 == m_end)
          m_crPending = true;
        else if (q[1] != '\n')
          ++m_line, m_column = 1;
      } else if (*q == '\n') {
        ++m_line;
        m_column = 1;
      } else {
        m_column += (*q & 0xC0) != 0x80;
      }
    }
    m_counted = p;
    return {m_line, m_column};
  }
  const unsigned char* m_event = nullptr;  // where the event being handed over begins
  static ReadEvents::Place WhereOf(void* self) {
    auto* reader = static_cast<OwnReader*>(self);
    return reader->PlaceOf(reader->m_event);
  }

 private:
  const unsigned char* m_counted = nullptr;
  bool m_crPending = false;  // the byte before m_counted is a carriage return, now let go
  long m_line = 1;
  long m_column = 1;

  std::vector<std::unique_ptr<char[]>> m_arena;  // the names' text (Keep)
  char* m_arenaAt = nullptr;
  std::size_t m_arenaLeft = 0;

  std::vector<std::uint32_t> m_slots;  // open addressing over m_info, by m_hashes
  std::vector<NameInfo> m_info;
  std::vector<std::uint32_t> m_hashes;
  std::size_t m_namesBytes = 0;

  std::vector<std::string> m_uris;  // 0: no namespace
  std::unordered_map<std::string, std::uint32_t> m_uriIds;
  std::vector<bool> m_uriChecked;
  std::uint32_t m_xmlUri = kNone;

  std::vector<Binding> m_bindings;
  std::vector<std::uint32_t> m_top;  // by prefix id: the binding in force
  std::uint32_t m_defaultTop = kNone;
  std::uint32_t m_scope = 0, m_scopes = 0;

  std::vector<Frame> m_frames;
  std::vector<Guess> m_guesses;  // 1 << kGuessBits of them, from the first start tag
  std::uint32_t m_tag = 0;
  std::uint32_t m_expandedTag = 0;
  std::unordered_map<std::uint64_t, std::uint32_t> m_expanded;
  std::vector<RawAttr> m_raw;
  std::string m_values;
  std::vector<NsEvent> m_ns;
  std::vector<AttrEvent> m_attrs;
  std::string m_text;
};

template <class Sink>
bool ReadOwnWith(std::string_view input, bool from_string, Sink& b) {
  try {
    OwnReader<Sink> reader(input, from_string, b);
    if constexpr (kPlaces<Sink>) b.SetPlaces(&reader, &OwnReader<Sink>::WhereOf);
    reader.Read();
    return true;
  } catch (const Declined&) {
    return false;
  }
}

template <class Sink>
bool ReadOwnWith(InputSource& source, std::size_t chunk, bool from_string, Sink& b,
                 std::size_t* window) {
  OwnReader<Sink> reader(source, chunk, from_string, b);
  if constexpr (kPlaces<Sink>) b.SetPlaces(&reader, &OwnReader<Sink>::WhereOf);
  bool read = true;
  try {
    reader.Read();
  } catch (const Declined&) {
    read = false;
  }
  if (window) *window = reader.Window();
  return read;
}

}  // namespace

bool ReadOwn(std::string_view input, bool from_string, Builder& b) {
  return ReadOwnWith(input, from_string, b);
}

bool ReadOwn(InputSource& source, std::size_t chunk, bool from_string, Builder& b,
             std::size_t* window) {
  return ReadOwnWith(source, chunk, from_string, b, window);
}

bool ReadOwn(std::string_view input, bool from_string, ReadEvents& events) {
  const bool read = ReadOwnWith(input, from_string, events);
  events.SetPlaces(nullptr, nullptr);
  return read;
}

bool ReadOwn(InputSource& source, std::size_t chunk, bool from_string, ReadEvents& events) {
  const bool read = ReadOwnWith(source, chunk, from_string, events, nullptr);
  events.SetPlaces(nullptr, nullptr);
  return read;
}

namespace {

// The builder's events, handed to a second sink too. Names are the builder's: the sink only
// reads them.
struct Tee {
  Builder& b;
  ReadEvents& also;

  const QName* Name(std::string_view uri, std::string_view qname) { return b.Name(uri, qname); }
  const QName* DeclarationName(std::string_view prefix) { return b.DeclarationName(prefix); }
  void StartElement(const QName* name, const NsEvent* ns, std::size_t ns_count,
                    const AttrEvent* attrs, std::size_t attr_count) {
    b.StartElement(name, ns, ns_count, attrs, attr_count);
    also.StartElement(name, ns, ns_count, attrs, attr_count);
  }
  void EndElement() {
    b.EndElement();
    also.EndElement();
  }
  void Characters(std::string_view text, bool cdata) {
    b.Characters(text, cdata);
    also.Characters(text, cdata);
  }
  void Layout(std::string_view text, std::uint16_t code) {
    b.Layout(text, code);
    also.Layout(text, code);
  }
  void Comment(std::string_view value) { b.Comment(value); }
  void ProcessingInstruction(std::string_view target, std::string_view data) {
    b.ProcessingInstruction(target, data);
  }
  void Declaration(std::string_view data) { b.Declaration(data); }
  void SetPlaces(void* reader, ReadEvents::Place (*where)(void*)) { also.SetPlaces(reader, where); }
};

}  // namespace

bool ReadOwn(std::string_view input, bool from_string, Builder& b, ReadEvents& also) {
  Tee tee{b, also};
  const bool read = ReadOwnWith(input, from_string, tee);
  also.SetPlaces(nullptr, nullptr);
  return read;
}

bool ReadOwn(InputSource& source, std::size_t chunk, bool from_string, Builder& b, ReadEvents& also,
             std::size_t* window) {
  Tee tee{b, also};
  const bool read = ReadOwnWith(source, chunk, from_string, tee, window);
  also.SetPlaces(nullptr, nullptr);
  return read;
}

}  // namespace dom
}  // namespace nexloS
