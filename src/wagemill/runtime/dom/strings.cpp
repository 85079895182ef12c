// UTF-8 and XML character checks for text that enters the DOM or leaves it.
#include <new>
#include <string>

#include "wagemill/runtime/dom/impl.h"

namespace nexloS {
namespace dom {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is ill-formed
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t DecodeOne(std::string_view s, std::size_t i, std::uint32_t* cp) noexcept {
  // Reads without a bounds check: b(0) needs i < s.size(), which callers keep, and later bytes are
  // read only after the length test below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  std::size_t n;
  std::uint32_t v, min;
  // C0 and C1 could only begin overlong forms, so they fall through to the rejection, as do stray
  // continuation bytes (80 to BF) and F5 upwards.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, v = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, v = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    v = (v << 6) | (b(k) & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 AF decodes to 0x2F, below min 0x800, and ED
  // A0 80 to the surrogate 0xD800.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// A colon counts as a name start here, so limiting colons is left to IsQName.
bool IsNameStart(std::uint32_t c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(std::uint32_t c) noexcept {
  return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool IsValidUtf8(std::string_view text) noexcept {
  std::uint32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = DecodeOne(text, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ToUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  // A replaced byte grows from one to three, so the spare 8 bytes cover four replacements before
  // the string may reallocate.
  out.reserve(text.size() + 8);
  std::uint32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = DecodeOne(text, i, &cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips one byte only, so that good text after a broken sequence survives: E2 82 41 becomes
      // two U+FFFD and then 'A'.
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Looks at bytes only and does not detect ill-formed UTF-8; *bad is set only when the result is
// false.
bool IsXmlText(std::string_view text, std::uint32_t* bad) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      *bad = c;
      return false;
    }
    // U+FFFE and U+FFFF, the only non-characters of the BMP that valid UTF-8 can still hold.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      *bad = 0xFFFE + (static_cast<unsigned char>(text[i + 2]) & 1);
      return false;
    }
  }
  return true;
}

bool IsXmlName(std::string_view name) noexcept {
  if (name.empty()) return false;
  std::uint32_t cp;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = DecodeOne(name, i, &cp);
    // n is tested first because cp is not set on failure. "a1" passes, "1a" does not.
    if (n == 0 || !(i == 0 ? IsNameStart(cp) : IsNameChar(cp))) return false;
    i += n;
  }
  return true;
}

bool IsQName(std::string_view name) noexcept {
  if (!IsXmlName(name)) return false;
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return true;
  // The part after the colon must be a name by itself: "a:b" passes, while ":a", "a:", "a:b:c" and
  // "a:1" fail.
  return colon > 0 && colon + 1 < name.size() &&
         name.find(':', colon + 1) == std::string_view::npos && IsXmlName(name.substr(colon + 1));
}

void ThrowOutOfMemory() { throw _com_error(E_OUTOFMEMORY, "Out of memory"); }

// Must not return: the writer's [[noreturn]] helpers, such as FailCharacter, end in this call.
void Fail(HRESULT hr, const std::string& description) { throw _com_error(hr, description); }

}  // namespace dom
}  // namespace nexloS
