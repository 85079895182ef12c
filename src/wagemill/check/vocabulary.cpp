#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "wagemill/check/internal/schemas.h"
#include "wagemill/check/internal/vocabulary.h"
#include "wagemill/payroll_form_info/payroll_form_info.h"
#include "wagemill/runtime/dom/libxml.h"
#include "wagemill/runtime/xml_exception.h"
#include "wagemill/schema_types/schema_types.h"
#include "wagemill/w2_batch/w2_batch.h"

namespace nexloS {
namespace check {
namespace internal {
namespace {

constexpr char kXs[] = "http://www.w3.org/2001/XMLSchema";
constexpr char kBinding[] = "http://www.wagemill.com/binding";

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text as XML Schema sees a collapsed value: no leading or trailing white space, runs of
// it inside made one blank.
std::string Collapsed(const std::string& sText) {
  std::string out;
  bool bSpace = false;
  for (const char c : sText) {
    if (IsXmlSpace(c)) {
      bSpace = !out.empty();
      continue;
    }
    if (bSpace) out += ' ';
    bSpace = false;
    out += c;
  }
  return out;
}

std::string Quoted(const std::string& sText) {
  std::string out = "'";
  for (const char c : sText) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out + "'";
}

// "the typed classes read X" with the reason the schema's reading differs.
bool Differs(const std::string& sText, const std::string& sSchema, const std::string& sRead,
             std::string& sWhy) {
  const bool bTrim = Collapsed(sText) != sText;
  sWhy = "The text " + Quoted(sText) + " means " + sSchema + " but the typed classes read " +
         sRead + (bTrim ? " (they do not trim white space)" : "");
  return false;
}

bool Unreadable(const std::string& sText, const char* szWhat, const std::string& sRead,
                std::string& sWhy) {
  sWhy = "The text " + Quoted(sText) + " is not " + szWhat + "; the typed classes read " + sRead;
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
    sWhy = "The number " + Quoted(Collapsed(sText)) + " is beyond the range of its class; the " +
           "typed classes read " + IntegerText(read);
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
    sWhy = "The number " + Quoted(c) + " is beyond the range of its class; the typed classes " +
           "read " + DoubleText(read);
    return false;
  }
  if (meant != read) return Differs(sText, c, DoubleText(read), sWhy);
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
      sWhy = "The number " + Quoted(c) + " has more digits than its class holds; the typed " +
             "classes read " + text;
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
    sWhy = "The date " + Quoted(c) + " is outside the years 100 to 9999 that its class holds";
    return false;
  }
  if (value.GetYear() != nYear || value.GetMonth() != nMonth || value.GetDay() != nDay)
    return Differs(sText, c.substr(0, c.size() < 10 ? c.size() : 10), Quoted(sRead), sWhy);
  return true;
}

// Each restricted class of the vocabularies, by vocabulary and schema type name.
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

struct RestrictedEntry {
  Vocabulary eVocabulary;
  const char* szType;
  RestrictedCheck pValidate;
};

#define WAGEMILL_W2(T) \
  { Vocabulary::kW2Batch, #T, &RunValidate<W2BATCH::C##T> }
#define WAGEMILL_PFI(T) \
  { Vocabulary::kPayrollFormInfo, #T, &RunValidate<PFORMINFO::C##T> }
const RestrictedEntry kRestricted[] = {
    WAGEMILL_W2(AmountType),       WAGEMILL_W2(BooleanType),
    WAGEMILL_W2(DateType),         WAGEMILL_W2(EINType),
    WAGEMILL_W2(KindOfPayerType),  WAGEMILL_W2(SSNType),
    WAGEMILL_W2(State50Type),      WAGEMILL_W2(StatePostalType),
    WAGEMILL_W2(VersionType),      WAGEMILL_PFI(AmountType),
    WAGEMILL_PFI(BooleanType),     WAGEMILL_PFI(DepositorType),
    WAGEMILL_PFI(EINType),         WAGEMILL_PFI(EmployeeTypeType),
    WAGEMILL_PFI(GenderType),      WAGEMILL_PFI(OverpaymentPreferenceType),
    WAGEMILL_PFI(PayrollDateType), WAGEMILL_PFI(SSNType),
    WAGEMILL_PFI(State50Type),
};
#undef WAGEMILL_W2
#undef WAGEMILL_PFI

struct ValueEntry {
  const char* szClass;
  ValueCheck pCheck;
};
const ValueEntry kValueChecks[] = {
    {"nexloS::CSchemaString", nullptr},
    {"nexloS::CSchemaBoolean", &CheckBoolean},
    {"nexloS::CSchemaDecimal", &CheckDecimal<CSchemaDecimal>},
    {"nexloS::CSchemaDouble", &CheckDecimal<CSchemaDouble>},
    {"nexloS::CSchemaDate", &CheckDate},
    {"nexloS::CSchemaByte", &CheckInteger<CSchemaByte, char>},
    {"nexloS::CSchemaUnsignedByte", &CheckInteger<CSchemaUnsignedByte, unsigned char>},
    {"nexloS::CSchemaShort", &CheckInteger<CSchemaShort, short>},
    {"nexloS::CSchemaUnsignedShort", &CheckInteger<CSchemaUnsignedShort, unsigned short>},
    {"nexloS::CSchemaInt", &CheckInteger<CSchemaInt, long>},
    {"nexloS::CSchemaUnsignedInt", &CheckInteger<CSchemaUnsignedInt, unsigned long>},
    {"nexloS::CSchemaLong", &CheckInteger<CSchemaLong, long long>},
    {"nexloS::CSchemaUnsignedLong", &CheckInteger<CSchemaUnsignedLong, unsigned long long>},
};

// Reading the schema's own tree: it is our text, so libxml2's tree API is enough.
std::string Attr(xmlNodePtr node, const char* szName) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(szName));
  std::string out = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return out;
}

bool Is(xmlNodePtr node, const char* szNamespace, const char* szLocal) {
  return node->type == XML_ELEMENT_NODE && node->ns &&
         std::strcmp(reinterpret_cast<const char*>(node->ns->href), szNamespace) == 0 &&
         std::strcmp(reinterpret_cast<const char*>(node->name), szLocal) == 0;
}

template <class Fn>
void ForEachDescendant(xmlNodePtr node, Fn&& fn) {
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    fn(c);
    ForEachDescendant(c, fn);
  }
}

std::string LocalType(const std::string& sType) {
  if (sType.compare(0, 3, "xs:") == 0) return sType;
  const std::size_t colon = sType.find(':');
  return colon == std::string::npos ? sType : sType.substr(colon + 1);
}

VocabularyInfo Build(Vocabulary eVocabulary, std::string_view sText) {
  dom::InitLibxml();
  dom::ErrorCapture quiet;
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
      xmlReadMemory(sText.data(), static_cast<int>(sText.size()), "schema.xsd", nullptr,
                    XML_PARSE_NONET),
      xmlFreeDoc);
  if (!doc) throw std::runtime_error("The built-in schema does not parse: " + quiet.First());
  xmlNodePtr schema = xmlDocGetRootElement(doc.get());

  VocabularyInfo info;
  info.eVocabulary = eVocabulary;
  info.sSchemaText = sText;
  info.sNamespace = Attr(schema, "targetNamespace");
  std::map<std::string, std::string> builtins;  // xs:type -> value class
  std::map<std::string, std::string> bases;     // simple type -> its base
  std::map<std::string, int> fractions;         // simple type -> its fractionDigits facet
  std::map<std::string, bool> bounded;          // simple type -> a facet bounds its value
  ForEachDescendant(schema, [&](xmlNodePtr n) {
    if (Is(n, kBinding, "vocabulary")) info.sName = Attr(n, "name");
    if (Is(n, kBinding, "builtin")) builtins[Attr(n, "type")] = Attr(n, "class");
  });
  // Types first, so that children can point at them.
  for (xmlNodePtr n = schema->children; n; n = n->next) {
    if (Is(n, kXs, "complexType") || Is(n, kXs, "simpleType")) {
      TypeInfo& type = info.types[Attr(n, "name")];
      type.sName = Attr(n, "name");
      type.bComplex = Is(n, kXs, "complexType");
      if (!type.bComplex)
        ForEachDescendant(n, [&](xmlNodePtr r) {
          if (Is(r, kXs, "restriction")) bases[type.sName] = LocalType(Attr(r, "base"));
          if (Is(r, kXs, "fractionDigits"))
            fractions[type.sName] = std::atoi(Attr(r, "value").c_str());
          for (const char* szFacet : {"totalDigits", "minInclusive", "maxInclusive", "minExclusive",
                                      "maxExclusive", "enumeration", "pattern"})
            if (Is(r, kXs, szFacet)) bounded[type.sName] = true;
        });
    }
  }
  for (const auto& builtin : builtins) {
    TypeInfo& type = info.types[builtin.first];
    type.sName = builtin.first;
    type.sBuiltin = builtin.first;
    type.sValueClass = builtin.second;
    type.pValueCheck = ValueCheckFor(builtin.second);
  }
  for (auto& entry : info.types) {
    TypeInfo& type = entry.second;
    if (type.bComplex || !type.sValueClass.empty()) continue;
    std::string base = type.sName;
    for (int guard = 0; guard < 64 && bases.count(base); ++guard) {
      // The nearest fractionDigits facet is the one in force: a restriction may only narrow it.
      if (type.nFractionDigits < 0 && fractions.count(base)) type.nFractionDigits = fractions[base];
      type.bValueFacets = type.bValueFacets || bounded[base];
      base = bases[base];
    }
    type.sBuiltin = base;
    type.sValueClass = builtins[base];
    type.pValueCheck = ValueCheckFor(type.sValueClass);
    for (const RestrictedEntry& r : kRestricted) {
      if (r.eVocabulary == eVocabulary && type.sName == r.szType) {
        type.pValidate = r.pValidate;
        type.sRestrictedClass = std::string("C") + r.szType;
      }
    }
  }
  for (xmlNodePtr n = schema->children; n; n = n->next) {
    if (Is(n, kXs, "element")) {
      info.sRoot = Attr(n, "name");
      info.pRootType = &info.types[LocalType(Attr(n, "type"))];
    }
    if (!Is(n, kXs, "complexType")) continue;
    TypeInfo& type = info.types[Attr(n, "name")];
    ForEachDescendant(n, [&](xmlNodePtr e) {
      if (!Is(e, kXs, "element")) return;
      ChildRule rule;
      rule.sName = Attr(e, "name");
      const std::string min = Attr(e, "minOccurs"), max = Attr(e, "maxOccurs");
      rule.nMin = min.empty() ? 1 : std::atoi(min.c_str());
      rule.nMax = max.empty()          ? 1
                  : max == "unbounded" ? std::numeric_limits<int>::max()
                                       : std::atoi(max.c_str());
      rule.pType = &info.types[LocalType(Attr(e, "type"))];
      ForEachDescendant(e, [&](xmlNodePtr b) {
        if (Is(b, kBinding, "child") && !Attr(b, "valueClass").empty()) {
          rule.sValueClass = Attr(b, "valueClass");
          rule.pValueCheck = ValueCheckFor(rule.sValueClass);
        }
      });
      type.children.push_back(rule);
    });
  }
  return info;
}

}  // namespace

ValueCheck ValueCheckFor(std::string_view sValueClass) {
  for (const ValueEntry& entry : kValueChecks)
    if (sValueClass == entry.szClass) return entry.pCheck;
  return nullptr;
}

std::vector<std::string> KnownValueClasses() {
  std::vector<std::string> out;
  for (const ValueEntry& entry : kValueChecks) out.push_back(entry.szClass);
  return out;
}

namespace {

bool IsIntegerType(const std::string& sBuiltin) {
  static const char* const kIntegers[] = {"xs:integer",
                                          "xs:nonPositiveInteger",
                                          "xs:negativeInteger",
                                          "xs:long",
                                          "xs:int",
                                          "xs:short",
                                          "xs:byte",
                                          "xs:nonNegativeInteger",
                                          "xs:unsignedLong",
                                          "xs:unsignedInt",
                                          "xs:unsignedShort",
                                          "xs:unsignedByte",
                                          "xs:positiveInteger"};
  for (const char* szType : kIntegers)
    if (sBuiltin == szType) return true;
  return false;
}

// libxml2 2.9 holds a decimal in three words of 8 digits and refuses one with more significant
// digits, trailing zeros of its fraction counted.
constexpr std::size_t kLibxmlDigits = 24;

}  // namespace

bool RewritesForValidator(const TypeInfo& type) {
  // Strings keep their white space (normalizedString only replaces it); every other built-in
  // type collapses it.
  return !type.bComplex && !type.sBuiltin.empty() && type.sBuiltin != "xs:string" &&
         type.sBuiltin != "xs:normalizedString";
}

std::string ValidatorText(const TypeInfo& type, const std::string& sText) {
  if (!RewritesForValidator(type)) return sText;
  const std::string c = Collapsed(sText);
  const bool bInteger = IsIntegerType(type.sBuiltin);
  if (!bInteger && type.sBuiltin != "xs:decimal") return c;
  // Sign, integer digits and fraction digits; a text of any other shape is left to libxml2 to
  // refuse as it stands.
  std::size_t k = 0;
  bool bNegative = false;
  if (k < c.size() && (c[k] == '+' || c[k] == '-')) bNegative = c[k++] == '-';
  const auto digits = [&] {
    const std::size_t start = k;
    while (k < c.size() && c[k] >= '0' && c[k] <= '9') ++k;
    return c.substr(start, k - start);
  };
  std::string sInteger = digits(), sFraction;
  if (!bInteger && k < c.size() && c[k] == '.') {
    ++k;
    sFraction = digits();
  }
  if (k != c.size() || (sInteger.empty() && sFraction.empty())) return c;
  sInteger.erase(0, std::min(sInteger.find_first_not_of('0'), sInteger.size()));
  while (!sFraction.empty() && sFraction.back() == '0') sFraction.pop_back();
  // Zero takes either sign, in every integer type too.
  const bool bZero = sInteger.empty() && sFraction.empty();
  std::string out = bNegative && !bZero ? "-" : "";
  out += sInteger.empty() ? "0" : sInteger;
  if (!sFraction.empty()) out += "." + sFraction;
  if (sInteger.size() + sFraction.size() <= kLibxmlDigits) return out;
  // Too long for libxml2, which refuses it. Only the unbounded types accept it, when no facet
  // refuses it: then a zero stands in for it, which every fractionDigits facet accepts.
  const bool bUnbounded = type.sBuiltin == "xs:decimal" || type.sBuiltin == "xs:integer";
  const bool bFractionFits = type.nFractionDigits < 0 ||
                             sFraction.size() <= static_cast<std::size_t>(type.nFractionDigits);
  return bUnbounded && !type.bValueFacets && bFractionFits ? "0" : out;
}

const VocabularyInfo& Info(Vocabulary eVocabulary) {
  // Built on first use; a function-local static is initialised once even across threads.
  if (eVocabulary == Vocabulary::kPayrollFormInfo) {
    static const VocabularyInfo info =
        Build(Vocabulary::kPayrollFormInfo, PayrollFormInfoSchemaText());
    return info;
  }
  static const VocabularyInfo info = Build(Vocabulary::kW2Batch, W2BatchSchemaText());
  return info;
}

Vocabulary ByNamespace(std::string_view sNamespace) {
  for (const Vocabulary v : {Vocabulary::kW2Batch, Vocabulary::kPayrollFormInfo})
    if (Info(v).sNamespace == sNamespace) return v;
  return Vocabulary::kAuto;
}

}  // namespace internal

const char* VocabularyName(Vocabulary eVocabulary) {
  switch (eVocabulary) {
    case Vocabulary::kW2Batch:
      return "W2Batch";
    case Vocabulary::kPayrollFormInfo:
      return "PayrollFormInfo";
    case Vocabulary::kAuto:
      break;
  }
  return "";
}

}  // namespace check
}  // namespace nexloS
