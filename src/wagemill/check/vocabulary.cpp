#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <libxml/xmlregexp.h>

#include "wagemill/check/internal/descriptors.h"
#include "wagemill/check/internal/schemas.h"
#include "wagemill/check/internal/vocabulary.h"
#include "wagemill/runtime/xml_exception.h"
#include "wagemill/schema_types/schema_types.h"

// The classes the schema tables name, every vocabulary's.
#define WAGEMILL_DESCRIPTOR_HEADER
#include WAGEMILL_VOCABULARY_LIST
#undef WAGEMILL_DESCRIPTOR_HEADER

namespace nexloS {
namespace check {
namespace internal {
namespace {

// The text as XML Schema sees a collapsed value: no leading or trailing white space, runs of
// it inside made one blank.
std::string Collapsed(const std::string& sText) { return Normalized(Builtin::kToken, sText); }

// "the typed classes read X" with the reason the schema's reading differs.
bool Differs(const std::string& sText, const std::string& sSchema, const std::string& sRead,
             std::string& sWhy) {
  const bool bTrim = Collapsed(sText) != sText;
  sWhy = Quoted(sText) + " means " + sSchema + ", but the typed classes read " + sRead +
         (bTrim ? " (they do not trim white space)" : "");
  return false;
}

bool Unreadable(const std::string& sText, const char* szWhat, const std::string& sRead,
                std::string& sWhy) {
  sWhy = Quoted(sText) + " is not " + szWhat + "; the typed classes read " + sRead;
  return false;
}

bool CheckBoolean(const std::string& sText, std::string& sWhy) {
  CSchemaBoolean value{CString(sText)};
  const bool bRead = static_cast<bool>(value);
  const std::string sRead = bRead ? "true" : "false";
  const std::string c = Collapsed(sText);
  if (c != "true" && c != "false" && c != "1" && c != "0")
    return Unreadable(sText, "a boolean", sRead, sWhy);
  const bool bMeant = c == "true" || c == "1";
  if (bMeant != bRead) return Differs(sText, bMeant ? "true" : "false", sRead, sWhy);
  return true;
}

// 128 bits hold every integer class's range with room to spare, so out-of-range texts are
// compared exactly; __extension__ keeps -Wpedantic quiet about the compiler's type.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// An xs:integer text: optional sign, digits. Gives false when it is not one; the value in
// *pValue, saturated far beyond every class's range.
bool ParseInteger(const std::string& c, Int128& rValue) {
  std::size_t k = 0;
  bool bNegative = false;
  if (k < c.size() && (c[k] == '+' || c[k] == '-')) bNegative = c[k++] == '-';
  if (k == c.size()) return false;
  Int128 value = 0;
  constexpr Int128 kFar = static_cast<Int128>(1) << 100;
  for (; k < c.size(); ++k) {
    if (c[k] < '0' || c[k] > '9') return false;
    if (value < kFar) value = value * 10 + (c[k] - '0');
  }
  rValue = bNegative ? -value : value;
  return true;
}

std::string IntegerText(Int128 value) {
  if (value == 0) return "0";
  const bool bNegative = value < 0;
  UInt128 u = bNegative ? -static_cast<UInt128>(value) : value;
  std::string digits;
  while (u) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  return bNegative ? "-" + digits : digits;
}

template <class Class, class Native>
bool CheckInteger(const std::string& sText, std::string& sWhy) {
  Class value{CString(sText)};
  const Int128 read = static_cast<Native>(value);
  Int128 meant = 0;
  if (!ParseInteger(Collapsed(sText), meant))
    return Unreadable(sText, "an integer", IntegerText(read), sWhy);
  if (meant != read) {
    sWhy = Quoted(sText) + " is beyond the range of its class: the typed classes read " +
           IntegerText(read);
    return false;
  }
  return true;
}

// An xs:decimal text: optional sign, digits with an optional point (no exponent, no INF).
bool IsDecimal(const std::string& c, int& rSignificant) {
  std::size_t k = 0;
  if (k < c.size() && (c[k] == '+' || c[k] == '-')) ++k;
  int nDigits = 0, nPoints = 0;
  rSignificant = 0;
  bool bLeading = true;
  std::string digits;
  for (; k < c.size(); ++k) {
    if (c[k] == '.') {
      if (++nPoints > 1) return false;
      continue;
    }
    if (c[k] < '0' || c[k] > '9') return false;
    ++nDigits;
    if (bLeading && c[k] == '0') continue;
    bLeading = false;
    digits += c[k];
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  rSignificant = static_cast<int>(digits.size());
  return nDigits > 0;
}

std::string DoubleText(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17G", d);
  return text;
}

template <class Class>
bool CheckDecimal(const std::string& sText, std::string& sWhy) {
  Class value{CString(sText)};
  const double read = static_cast<double>(value);
  const std::string c = Collapsed(sText);
  int nSignificant = 0;
  if (!IsDecimal(c, nSignificant))
    return Unreadable(sText, "a decimal number", DoubleText(read), sWhy);
  const double meant = std::strtod(c.c_str(), nullptr);
  if (std::isinf(meant) || std::isinf(read)) {
    sWhy = Quoted(sText) + " is beyond the range of its class: the typed classes read " +
           DoubleText(read);
    return false;
  }
  if (meant != read) return Differs(sText, c, DoubleText(read), sWhy);
  // Too small for a double: read as 0, or as a subnormal number that keeps only some of the
  // digits (strtod above reads it so too).
  const bool bNonZero = c.find_first_of("123456789") != std::string::npos;
  if (bNonZero && read == 0) {
    sWhy = Quoted(sText) + " is too small for its class, which reads it as 0";
    return false;
  }
  if (bNonZero && std::fpclassify(read) == FP_SUBNORMAL) {
    sWhy = Quoted(sText) + " is too small for its class to hold exactly: the typed classes read " +
           DoubleText(read);
    return false;
  }
  // A double holds 15 significant decimal digits exactly; beyond that the value read is only
  // near the text's.
  if (nSignificant > 15) {
    const std::size_t point = c.find('.');
    const int nFraction = point == std::string::npos ? 0 : static_cast<int>(c.size() - point - 1);
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", nFraction, read);
    int nDummy = 0;
    std::string sMeant = c[0] == '+' ? c.substr(1) : c;
    if (IsDecimal(sMeant, nDummy) && std::string(text) != sMeant) {
      sWhy =
          Quoted(sText) + " has more digits than its class holds: the typed classes read " + text;
      return false;
    }
  }
  return true;
}

// xs:date: -?YYYY(Y*)-MM-DD with an optional zone (Z or +hh:mm / -hh:mm).
bool ParseDate(const std::string& c, long& rYear, int& rMonth, int& rDay) {
  std::size_t k = 0;
  bool bNegative = false;
  if (k < c.size() && c[k] == '-') bNegative = true, ++k;
  const std::size_t yearStart = k;
  while (k < c.size() && c[k] >= '0' && c[k] <= '9') ++k;
  if (k - yearStart < 4 || k - yearStart > 9 || k >= c.size() || c[k] != '-') return false;
  rYear = std::strtol(c.substr(yearStart, k - yearStart).c_str(), nullptr, 10);
  if (bNegative) rYear = -rYear;
  const auto two = [&](std::size_t at, int& out) {
    if (at + 2 > c.size() || c[at] < '0' || c[at] > '9' || c[at + 1] < '0' || c[at + 1] > '9')
      return false;
    out = (c[at] - '0') * 10 + (c[at + 1] - '0');
    return true;
  };
  if (!two(k + 1, rMonth) || k + 3 >= c.size() || c[k + 3] != '-' || !two(k + 4, rDay))
    return false;
  k += 6;
  if (k < c.size()) {
    int h = 0, m = 0;
    const std::string zone = c.substr(k);
    if (zone != "Z" && !(zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && two(k + 1, h) &&
                         zone[3] == ':' && two(k + 4, m) && h <= 14 && m < 60))
      return false;
  }
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (rMonth < 1 || rMonth > 12 || rDay < 1 || rDay > kDays[rMonth - 1] || rYear == 0) return false;
  const bool bLeap = (rYear % 4 == 0 && rYear % 100 != 0) || rYear % 400 == 0;
  return !(rMonth == 2 && rDay == 29 && !bLeap);
}

bool CheckDate(const std::string& sText, std::string& sWhy) {
  CSchemaDate value{CString(sText)};
  const std::string sRead = CString(value);
  const std::string c = Collapsed(sText);
  long nYear = 0;
  int nMonth = 0, nDay = 0;
  if (!ParseDate(c, nYear, nMonth, nDay)) return Unreadable(sText, "a date", Quoted(sRead), sWhy);
  const bool bSame =
      value.GetYear() == nYear && value.GetMonth() == nMonth && value.GetDay() == nDay;
  if (!bSame && c != sText) return Differs(sText, c.substr(0, 10), Quoted(sRead), sWhy);
  if (value.GetYear() < 0) {
    sWhy = Quoted(sText) + " is outside the years 100 to 9999 that its class holds";
    return false;
  }
  if (value.GetYear() != nYear || value.GetMonth() != nMonth || value.GetDay() != nDay)
    return Differs(sText, c.substr(0, c.size() < 10 ? c.size() : 10), Quoted(sRead), sWhy);
  return true;
}

// The value check of each built-in value class; a restricted class takes its built-in base's.
// A value class without one does not compile. Those no schema names today stay ready for one.
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaString*) { return nullptr; }
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaBoolean*) { return &CheckBoolean; }
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaDecimal*) {
  return &CheckDecimal<CSchemaDecimal>;
}
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaDouble*) {
  return &CheckDecimal<CSchemaDouble>;
}
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaDate*) { return &CheckDate; }
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaByte*) {
  return &CheckInteger<CSchemaByte, char>;
}
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaUnsignedByte*) {
  return &CheckInteger<CSchemaUnsignedByte, unsigned char>;
}
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaShort*) {
  return &CheckInteger<CSchemaShort, short>;
}
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaUnsignedShort*) {
  return &CheckInteger<CSchemaUnsignedShort, unsigned short>;
}
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaInt*) {
  return &CheckInteger<CSchemaInt, long>;
}
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaUnsignedInt*) {
  return &CheckInteger<CSchemaUnsignedInt, unsigned long>;
}
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaLong*) {
  return &CheckInteger<CSchemaLong, long long>;
}
[[maybe_unused]] constexpr ValueCheck ValueCheckOf(const CSchemaUnsignedLong*) {
  return &CheckInteger<CSchemaUnsignedLong, unsigned long long>;
}

template <class Restricted>
bool RunValidate(const std::string& sText, std::string& sWhy) {
  try {
    Restricted value{CString(sText)};
    value.Validate();
  } catch (const CXmlException& e) {
    sWhy = e.GetMessage();
    while (!sWhy.empty() && (sWhy.back() == '\n' || sWhy.back() == '.')) sWhy.pop_back();
    return false;
  }
  return true;
}

void AddSimple(VocabularyInfo& info, const char* szType, const char* szBuiltin, ValueCheck pCheck,
               RestrictedCheck pValidate, int nFractionDigits) {
  TypeInfo& type = info.types[szType];
  type.sName = szType;
  type.sBuiltin = szBuiltin;
  type.pValueCheck = pCheck;
  type.pValidate = pValidate;
  // The generator names each restricted type's class C<type>.
  if (pValidate) type.sRestrictedClass = std::string("C") + szType;
  type.nFractionDigits = nFractionDigits;
}

void AddFacets(TypeInfo& type, const char* szBase, int nLength, int nMinLength, int nMaxLength,
               const char* szPattern) {
  type.sBase = szBase;
  type.nLength = nLength;
  type.nMinLength = nMinLength;
  type.nMaxLength = nMaxLength;
  type.bPattern = szPattern != nullptr;
  if (szPattern) type.sPattern = szPattern;
}

void AddAttribute(VocabularyInfo& info, TypeInfo& parent, const char* szName, const char* szType,
                  int nMin) {
  ChildRule rule;
  rule.sName = szName;
  rule.nMin = nMin;
  rule.pType = &info.types[szType];
  parent.attributes.push_back(rule);
}

void AddChild(VocabularyInfo& info, TypeInfo& parent, const char* szName, const char* szType,
              int nMin, int nMax, const char* szReadAs, ValueCheck pReadAs) {
  ChildRule rule;
  rule.sName = szName;
  rule.nMin = nMin;
  rule.nMax = nMax;
  rule.pType = &info.types[szType];
  rule.sValueClass = szReadAs;
  rule.pValueCheck = pReadAs;
  parent.children.push_back(rule);
}

// What a simple type takes from its bases, once every row is read.
void Resolve(VocabularyInfo& info) {
  for (auto& entry : info.types) {
    TypeInfo& type = entry.second;
    if (type.bComplex) continue;
    for (const TypeInfo* t = &type; t;) {
      type.bases.push_back(t);
      if (t->sBase.empty()) break;
      const auto base = info.types.find(t->sBase);
      t = base == info.types.end() || base->second.bComplex ? nullptr : &base->second;
    }
    const std::string& sRoot = type.sBuiltin.empty() ? type.sName : type.sBuiltin;
    type.eBuiltin = BuiltinOf(sRoot);
    for (const TypeInfo* t : type.bases) {
      if (type.nLengthInForce < 0) type.nLengthInForce = t->nLength;
      if (type.nMinLengthInForce < 0) type.nMinLengthInForce = t->nMinLength;
      if (type.nMaxLengthInForce < 0) type.nMaxLengthInForce = t->nMaxLength;
      if (t->bPattern) {
        // XML Schema anchors a pattern at both ends, as libxml2's regular expressions do.
        std::shared_ptr<_xmlRegexp> compiled(
            xmlRegexpCompile(reinterpret_cast<const xmlChar*>(t->sPattern.c_str())),
            [](xmlRegexpPtr p) {
              if (p) xmlRegFreeRegexp(p);
            });
        TypeInfo::Pattern pattern;
        pattern.sText = t->sPattern;
        pattern.bSimple = SimplePattern::Compile(t->sPattern, &pattern.simple);
        pattern.compiled = std::move(compiled);
        type.patterns.push_back(std::move(pattern));
      }
    }
    type.bValidateChecks =
        type.pValidate && (type.nLengthInForce >= 0 || type.nMinLengthInForce >= 0 ||
                           type.nMaxLengthInForce >= 0 || type.nFractionDigits >= 0);
  }
}

// The list's rows, each with its place: the enumerator it stands for.
constexpr std::array<Descriptor, kVocabularies> Numbered(
    std::array<Descriptor, kVocabularies> rows) {
  for (std::size_t k = 0; k < rows.size(); ++k)
    rows[k].eVocabulary = static_cast<Vocabulary>(k + 1);
  return rows;
}

constexpr std::array<Descriptor, kVocabularies> kDescriptors = Numbered({{
#define WAGEMILL_DESCRIPTOR(name, cpp_namespace, uri, root, folder, header, schema, table, \
                            command)                                                       \
  {Vocabulary::kAuto, #name, uri, root, folder, header, schema, table, command, &name##SchemaText},
#include WAGEMILL_VOCABULARY_LIST
#undef WAGEMILL_DESCRIPTOR
}});

// Hosts hold the enumerators by value: the list may grow at its end only.
static_assert(kDescriptors[0].sName == "W2Batch" && kDescriptors[1].sName == "PayrollFormInfo",
              "W2Batch and PayrollFormInfo keep the values 1 and 2");
#ifdef WAGEMILL_LIBRARY_VOCABULARIES
// The public enumeration is written out from the same list; each row is its enumerator.
#define WAGEMILL_DESCRIPTOR(name, ...)                                                          \
  static_assert(kDescriptors[static_cast<std::size_t>(Vocabulary::k##name) - 1].sName == #name, \
                "wagemill/vocabularies.h does not follow the list: regenerate");
#include WAGEMILL_VOCABULARY_LIST
#undef WAGEMILL_DESCRIPTOR
#endif

// The generator's rows of each schema (schema_table.def beside its classes), as the checker's
// tables; each vocabulary's descriptor brings them after its own row. A child may name a type
// whose row comes later: the map entry is made by the first mention and filled by the row.
#define WAGEMILL_DESCRIPTOR(...)                    \
  {                                                 \
    VocabularyInfo& info = all[k];                  \
    info.eVocabulary = kDescriptors[k].eVocabulary; \
    info.sSchemaText = kDescriptors[k].pSchemaText();
#define WAGEMILL_DESCRIPTOR_END(name) \
  ++k;                                \
  }
#define WAGEMILL_VOCABULARY(name, ns, root) \
  info.sName = #name;                       \
  info.sNamespace = ns;                     \
  info.sRoot = root;
#define WAGEMILL_ROOT(cls, type) info.pRootType = &info.types[type];
#define WAGEMILL_BUILTIN(type, cls) \
  AddSimple(info, type, type, ValueCheckOf(static_cast<cls*>(nullptr)), nullptr, -1);
#define WAGEMILL_RESTRICTED(cls, type, builtin, digits, bounded)                              \
  AddSimple(info, type, builtin, ValueCheckOf(static_cast<cls*>(nullptr)), &RunValidate<cls>, \
            digits);
#define WAGEMILL_FACETS(type, base, length, min_length, max_length, digits, pattern) \
  AddFacets(info.types[type], base, length, min_length, max_length, pattern);
#define WAGEMILL_COMPLEX(cls, type)       \
  {                                       \
    TypeInfo& complex = info.types[type]; \
    complex.sName = type;                 \
    complex.bComplex = true;
#define WAGEMILL_COMPLEX_END(cls) }
#define WAGEMILL_ATTRIBUTE(cls, name, stem, value, type, min) \
  AddAttribute(info, complex, #name, type, min);
#define WAGEMILL_SIMPLE_ELEMENT(cls, name, stem, value, type, min, max, read_as) \
  AddChild(info, complex, #name, type, min, max, read_as ? #value : "",          \
           read_as ? ValueCheckOf(static_cast<value*>(nullptr)) : nullptr);
#define WAGEMILL_COMPLEX_ELEMENT(cls, name, stem, value, type, min, max) \
  AddChild(info, complex, #name, type, min, max, "", nullptr);

// Sized once: the maps' entries, which the rules point to, never move.
std::vector<VocabularyInfo> AllTables() {
  std::vector<VocabularyInfo> all(kVocabularies);
  std::size_t k = 0;
#define WAGEMILL_DESCRIPTOR_TABLES
#include WAGEMILL_VOCABULARY_LIST
#undef WAGEMILL_DESCRIPTOR_TABLES
  for (VocabularyInfo& info : all) Resolve(info);
  return all;
}

#undef WAGEMILL_DESCRIPTOR
#undef WAGEMILL_DESCRIPTOR_END
#undef WAGEMILL_VOCABULARY
#undef WAGEMILL_ROOT
#undef WAGEMILL_BUILTIN
#undef WAGEMILL_RESTRICTED
#undef WAGEMILL_FACETS
#undef WAGEMILL_COMPLEX
#undef WAGEMILL_COMPLEX_END
#undef WAGEMILL_ATTRIBUTE
#undef WAGEMILL_SIMPLE_ELEMENT
#undef WAGEMILL_COMPLEX_ELEMENT

}  // namespace

const VocabularyInfo& Info(Vocabulary eVocabulary) {
  // Built on first use; a function-local static is initialised once even across threads.
  static const std::vector<VocabularyInfo> all = AllTables();
  const Descriptor* pDescriptor = DescriptorOf(eVocabulary);
  return all[pDescriptor ? static_cast<std::size_t>(pDescriptor->eVocabulary) - 1 : 0];
}

const Descriptor* DescriptorOf(Vocabulary eVocabulary) {
  const auto k = static_cast<std::size_t>(eVocabulary);
  return k >= 1 && k <= kVocabularies ? &kDescriptors[k - 1] : nullptr;
}

Vocabulary ByNamespace(std::string_view sNamespace) {
  for (const Descriptor& d : kDescriptors)
    if (d.sNamespace == sNamespace) return d.eVocabulary;
  return Vocabulary::kAuto;
}

std::string BelongsToNone() {
  std::string out = kVocabularies == 1   ? "does not belong to "
                    : kVocabularies == 2 ? "belongs to neither "
                                         : "belongs to none of ";
  for (std::size_t k = 0; k < kVocabularies; ++k) {
    if (k > 0) out += kVocabularies == 2 ? " nor " : k + 1 == kVocabularies ? " or " : ", ";
    out.append(kDescriptors[k].sName).append(" (").append(kDescriptors[k].sNamespace) += ')';
  }
  return out;
}

}  // namespace internal

const char* VocabularyName(Vocabulary eVocabulary) {
  // The names are string literals of the list's rows.
  const internal::Descriptor* pDescriptor = internal::DescriptorOf(eVocabulary);
  return pDescriptor ? pDescriptor->sName.data() : "";
}

}  // namespace check
}  // namespace nexloS
