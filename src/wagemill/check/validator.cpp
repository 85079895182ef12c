#include "wagemill/check/internal/validator.h"

#include <libxml/xmlregexp.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "wagemill/check/internal/datatypes.h"
#include "wagemill/check/internal/vocabulary.h"

namespace nexloS {
namespace check {
namespace internal {
namespace {

constexpr std::string_view kXsi = "http://www.w3.org/2001/XMLSchema-instance";
constexpr std::string_view kXs = "http://www.w3.org/2001/XMLSchema";
// How much of a value a message quotes; the rest is "...".
constexpr std::size_t kQuoted = 64;
// Past this many problems of one element, finding a repeat goes through a table.
constexpr std::size_t kLinearFindings = 16;

std::string Str(std::string_view s) { return std::string(s); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value as a message quotes it: cut short when long.
std::string Short(std::string_view sText) { return Quoted(sText, kQuoted); }

std::string Count(int n, const std::string& sName) {
  if (n == 1) return "one " + sName;
  return std::to_string(n) + " " + sName;
}

// A pattern in words where it is a plain run of digits, as most identifiers are.
std::string PatternWants(const std::string& sPattern) {
  for (const char* szDigits : {"[0-9]{", "\\d{"}) {
    const std::size_t n = std::char_traits<char>::length(szDigits);
    if (sPattern.compare(0, n, szDigits) == 0 && sPattern.size() > n + 1 &&
        sPattern.back() == '}' &&
        sPattern.find_first_not_of("0123456789", n) == sPattern.size() - 1)
      return "must be " + sPattern.substr(n, sPattern.size() - n - 1) + " digits";
  }
  return "does not match the pattern " + sPattern;
}

struct Pending {
  Problem problem;
  unsigned long long nSeq;
  long nCount;
};

struct Other {
  std::string sName;
  int nCount;
};

struct Frame {
  // The local name, held by the source for as long as the document is read.
  std::string_view sName;
  int nIndex = 1;
  bool bShowIndex = false;
  Place at;
  const TypeInfo* pType = nullptr;  // null: nothing in it is checked
  const ChildRule* pRule = nullptr;
  bool bSimple = false;
  bool bValueChecked = true;  // false when an element in simple content spoils the value
  std::string sText;
  // The content model: the child rule the document stands at and how many of it in this run,
  // and each rule's count so far, for positions among same-named siblings.
  std::size_t nCursor = 0;
  int nRun = 0;
  std::vector<int> counts;
  std::vector<Other> others;                         // children of names the type does not have
  std::unordered_map<std::string, int> otherCounts;  // the same, past kLinearFindings
  std::size_t nBindings = 0;                         // namespace bindings before the element's own
  unsigned long long nOrdinal = 0;  // of its start tag among the events that order problems
  unsigned long long nFound = 0;    // its problems so far
  std::vector<Pending> own;
  std::unordered_map<std::string, std::size_t> findings;  // past kLinearFindings
  // The last stray text's problem, with how many times the same text stood there in a row.
  bool bStrayPending = false;
  Pending stray{};
};

}  // namespace

struct Validator::State {
  State(Vocabulary eRequested_, ProblemQueue& rQueue, PlaceSource* pPlaces_)
      : eRequested(eRequested_), queue(rQueue), pPlaces(pPlaces_) {}

  Vocabulary eRequested;
  ProblemQueue& queue;
  PlaceSource* pPlaces;
  const VocabularyInfo* pInfo = nullptr;
  Vocabulary eVocabulary = Vocabulary::kAuto;
  std::vector<Frame> frames;
  int nDepth = 0;
  std::vector<std::pair<std::string, std::string>> bindings;
  std::unordered_set<std::string> prefixes;
  bool bFatal = false;
  Problem fatal{};
  // The order of problems at one place (a tree in memory has but one): by the element they
  // belong to, in document order (or the stray text, where it stands), then as found.
  unsigned long long nOrdinal = 0;  // elements and stray texts so far
  unsigned long long nFound = 0;    // problems found outside every element
  static unsigned long long Seq(unsigned long long nAtOrdinal, unsigned long long& rFound) {
    constexpr unsigned long long kPerOrdinal = 1ULL << 24;
    return nAtOrdinal * kPerOrdinal + (rFound < kPerOrdinal - 1 ? rFound++ : rFound);
  }

  Place Here() const { return pPlaces ? pPlaces->Here() : Place{}; }

  CString Path(int nTo) const {
    CString path;
    for (int k = 0; k < nTo; ++k) {
      const Frame& f = frames[static_cast<std::size_t>(k)];
      path += "/" + Str(f.sName);
      if (f.bShowIndex) path += "[" + std::to_string(f.nIndex) + "]";
    }
    return path;
  }

  // A problem of the element at depth nAt (1: the root), at its start tag unless pAt says
  // where. The same finding of the same element again only counts, at the first place.
  void Add(int nAt, Problem::Kind eKind, std::string sMessage, const Place* pAt = nullptr) {
    if (nAt <= 0) {
      const Place at = pAt ? *pAt : Here();
      queue.Add(Problem{eKind, at.nLine, at.nColumn, CString(), std::move(sMessage)},
                Seq(nOrdinal, nFound));
      return;
    }
    Frame& f = frames[static_cast<std::size_t>(nAt - 1)];
    if (f.own.size() < kLinearFindings) {
      for (Pending& p : f.own)
        if (p.problem.eKind == eKind && p.problem.sMessage == sMessage) {
          ++p.nCount;
          return;
        }
    } else {
      if (f.findings.empty())
        for (std::size_t k = 0; k < f.own.size(); ++k)
          f.findings.emplace(std::string(1, static_cast<char>('0' + f.own[k].problem.eKind)) +
                                 std::string(f.own[k].problem.sMessage),
                             k);
      const std::string sKey = std::string(1, static_cast<char>('0' + eKind)) + sMessage;
      const auto found = f.findings.find(sKey);
      if (found != f.findings.end()) {
        ++f.own[found->second].nCount;
        return;
      }
      f.findings.emplace(sKey, f.own.size());
    }
    const Place at = pAt ? *pAt : f.at;
    f.own.push_back(Pending{Problem{eKind, at.nLine, at.nColumn, Path(nAt), std::move(sMessage)},
                            pAt ? Seq(nStrayOrdinal, nStrayFound) : Seq(f.nOrdinal, f.nFound), 1});
  }

  // A problem whose count is final, with it.
  void HandOn(Pending& p) {
    if (p.nCount > 1) p.problem.sMessage += " (" + std::to_string(p.nCount) + " times)";
    queue.Add(std::move(p.problem), p.nSeq);
  }

  void Hand(Frame& f) {
    HandStray(f);
    if (f.own.empty()) return;
    for (Pending& p : f.own) HandOn(p);
    f.own.clear();
    if (!f.findings.empty()) std::unordered_map<std::string, std::size_t>().swap(f.findings);
  }

  // ---- the root

  const TypeInfo* StartRoot(std::string_view sLocal, std::string_view sUri) {
    const Vocabulary eOwn = ByNamespace(sUri);
    const Vocabulary eUsed = eRequested == Vocabulary::kAuto ? eOwn : eRequested;
    eVocabulary = eUsed;
    const std::string sRoot =
        sUri.empty() ? std::string(sLocal) : "{" + std::string(sUri) + "}" + std::string(sLocal);
    if (eUsed == Vocabulary::kAuto) {
      Add(1, Problem::kTyped, "The root element " + sRoot + " " + BelongsToNone());
      return nullptr;
    }
    pInfo = &Info(eUsed);
    if (eOwn != eUsed && eOwn != Vocabulary::kAuto) {
      Add(1, Problem::kSchema,
          "The root element belongs to the " + std::string(VocabularyName(eOwn)) +
              " vocabulary, not to " + VocabularyName(eUsed));
      return nullptr;
    }
    if (eOwn != eUsed || sLocal != pInfo->sRoot) {
      Add(1, Problem::kSchema,
          "The root element " + sRoot + " is not " + VocabularyName(eUsed) + "'s root {" +
              pInfo->sNamespace + "}" + pInfo->sRoot);
      return nullptr;
    }
    return pInfo->pRootType;
  }

  // ---- a child in its parent's content model

  // The rule of the child named sLocal in the vocabulary's namespace, with the problems of its
  // place; the child's position among its same-named siblings in *pIndex.
  const ChildRule* Locate(Frame& parent, std::string_view sLocal, int* pIndex) {
    const std::vector<ChildRule>& rules = parent.pType->children;
    std::size_t j = rules.size();
    // Names a source holds for the whole document come back with the same text: the rule
    // found for them last time is tried first.
    RuleMemo& memo = memos[(reinterpret_cast<std::uintptr_t>(sLocal.data()) >> 3 ^
                            reinterpret_cast<std::uintptr_t>(parent.pType) >> 4) &
                           (kMemos - 1)];
    if (memo.pName == sLocal.data() && memo.pType == parent.pType && memo.nSize == sLocal.size())
      j = memo.nRule;
    else
      for (std::size_t k = parent.nCursor; k < rules.size(); ++k)
        if (rules[k].sName == sLocal) {
          j = k;
          break;
        }
    if (j == rules.size())
      for (std::size_t k = 0; k < parent.nCursor && k < rules.size(); ++k)
        if (rules[k].sName == sLocal) {
          j = k;
          break;
        }
    if (j == rules.size()) {
      *pIndex = NextOther(parent, sLocal);
      return nullptr;
    }
    memo = RuleMemo{sLocal.data(), sLocal.size(), parent.pType, j};
    *pIndex = ++parent.counts[j];
    const ChildRule& rule = rules[j];
    if (j == parent.nCursor) {
      if (parent.nRun < rule.nMax) {
        ++parent.nRun;
        return &rule;
      }
      pendingPlace = rule.nMax == 1 ? Str(sLocal) + " appears again where " + Str(parent.sName) +
                                          " holds one; the typed classes read the first"
                                    : "More than " + std::to_string(rule.nMax) + " " + rule.sName +
                                          " in " + Str(parent.sName) + ", which holds at most " +
                                          std::to_string(rule.nMax);
      return &rule;
    }
    if (j > parent.nCursor) {
      // What the document skipped to get here is missing, unless it may be left out.
      Missing(parent, parent.nCursor, j, &rule);
      parent.nCursor = j;
      parent.nRun = 1;
      return &rule;
    }
    pendingPlace = Str(sLocal) + " is out of place: in " + Str(parent.sName) + " it comes before " +
                   rules[parent.nCursor].sName;
    return &rule;
  }

  // The position of a child of a name its parent's type does not have, among its same-named
  // siblings: a few such names are looked for in turn, many (a flood of distinct names) in a
  // table, so that the cost per child stays flat.
  int NextOther(Frame& parent, std::string_view sLocal) {
    if (parent.others.size() < kLinearFindings) {
      for (Other& other : parent.others)
        if (other.sName == sLocal) return ++other.nCount;
      parent.others.push_back(Other{std::string(sLocal), 1});
      return 1;
    }
    if (parent.otherCounts.empty())
      for (const Other& other : parent.others) parent.otherCounts[other.sName] = other.nCount;
    return ++parent.otherCounts[std::string(sLocal)];
  }

  // The children the content model passed over without their least count, found before the
  // child pBefore (or at the end of f when null): one problem, naming them all.
  void Missing(Frame& f, std::size_t nFrom, std::size_t nTo, const ChildRule* pBefore) {
    const int nAt = static_cast<int>(&f - frames.data()) + 1;
    const std::vector<ChildRule>& rules = f.pType->children;
    std::vector<std::string> absent;
    for (std::size_t k = nFrom; k < nTo; ++k) {
      const int nHave = k == f.nCursor ? f.nRun : 0;
      if (nHave >= rules[k].nMin) continue;
      if (nHave == 0) {
        absent.push_back(rules[k].sName);
        continue;
      }
      Add(nAt, Problem::kSchema,
          Count(nHave, rules[k].sName) + " where " + Str(f.sName) + " needs at least " +
              std::to_string(rules[k].nMin));
    }
    if (absent.empty()) return;
    std::string sNames = absent[0];
    for (std::size_t k = 1; k < absent.size(); ++k)
      sNames += (k + 1 == absent.size() ? " and " : ", ") + absent[k];
    const bool bOne = absent.size() == 1;
    Add(nAt, Problem::kSchema,
        sNames + (bOne ? " is" : " are") + " missing" +
            (pBefore ? " before " + pBefore->sName : std::string()) + "; reading " +
            (bOne ? "it" : "them") + " through the typed classes fails");
  }

  void EndContent(Frame& f) {
    const std::vector<ChildRule>& rules = f.pType->children;
    for (std::size_t k = f.nCursor; k < rules.size(); ++k)
      if ((k == f.nCursor ? f.nRun : 0) < rules[k].nMin) {
        Missing(f, f.nCursor, rules.size(), nullptr);
        return;
      }
  }

  // ---- attributes

  void Attributes(Frame& f, const AttributeEvent* pAttributes, std::size_t nAttributes) {
    const TypeInfo* pType = f.pType;
    const bool bComplex = pType && pType->bComplex;
    unsigned long long seen = 0;  // attribute rules met, by bit (the tables hold few)
    for (std::size_t k = 0; k < nAttributes; ++k) {
      const AttributeEvent& a = pAttributes[k];
      if (a.sUri == kXsi) {
        Xsi(f, a);
        continue;
      }
      const ChildRule* pRule = nullptr;
      if (bComplex && a.sUri.empty())
        for (std::size_t r = 0; r < pType->attributes.size(); ++r)
          if (pType->attributes[r].sName == a.sLocal) {
            pRule = &pType->attributes[r];
            if (r < 64) seen |= 1ULL << r;
          }
      if (!pRule) {
        const std::string sName = a.sUri.empty()
                                      ? std::string(a.sLocal)
                                      : "{" + std::string(a.sUri) + "}" + std::string(a.sLocal);
        Add(nDepth, Problem::kSchema, Str(f.sName) + " takes no attribute " + sName);
        continue;
      }
      if (pRule->pType) Value(nDepth, pRule->sName, *pRule->pType, nullptr, a.sValue, true);
    }
    if (!bComplex) return;
    for (std::size_t r = 0; r < pType->attributes.size() && r < 64; ++r)
      if (pType->attributes[r].nMin > 0 && !(seen & (1ULL << r)))
        Add(nDepth, Problem::kSchema,
            Str(f.sName) + " needs the attribute " + pType->attributes[r].sName);
  }

  void Xsi(Frame& f, const AttributeEvent& a) {
    if (a.sLocal == "schemaLocation" || a.sLocal == "noNamespaceSchemaLocation") return;
    if (a.sLocal == "nil") {
      // No element of the vocabularies is nillable.
      if (f.pType || f.pRule)
        Add(nDepth, Problem::kSchema, Str(f.sName) + " may not be nil (xsi:nil)");
      return;
    }
    if (a.sLocal == "type") {
      XsiType(f, a.sValue);
      return;
    }
    Add(nDepth, Problem::kSchema,
        Str(f.sName) + " takes no attribute xsi:" + std::string(a.sLocal));
  }

  std::string_view Resolve(std::string_view sPrefix, bool* pFound) const {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
      if (it->first == sPrefix) {
        *pFound = true;
        return it->second;
      }
    *pFound = sPrefix.empty();
    return {};
  }

  // xsi:type may name the element's own type or, for a simple type, one restricted from it;
  // the element is then checked against that.
  void XsiType(Frame& f, std::string_view sValue) {
    if (!f.pType) return;
    std::string sName = Normalized(Builtin::kToken, sValue);
    const std::size_t colon = sName.find(':');
    const std::string sPrefix = colon == std::string::npos ? "" : sName.substr(0, colon);
    const std::string sLocal = colon == std::string::npos ? sName : sName.substr(colon + 1);
    bool bFound = false;
    const std::string_view sUri = Resolve(sPrefix, &bFound);
    if (!bFound) {
      Add(nDepth, Problem::kSchema,
          "xsi:type " + Short(sName) + " uses the prefix '" + sPrefix + "', which is not declared");
      return;
    }
    const TypeInfo* pNamed = nullptr;
    const bool bDeclaredBuiltin = !f.pType->bComplex && f.pType->sBuiltin == f.pType->sName;
    if (sUri == kXs) {
      const auto found = pInfo->types.find("xs:" + sLocal);
      if (found != pInfo->types.end()) {
        pNamed = &found->second;
      } else if (bDeclaredBuiltin) {
        // A built-in type the vocabulary names nowhere, in place of one it does: checked as
        // that type, and read through the declared element's class.
        const Builtin eNamed = BuiltinOf("xs:" + sLocal);
        if (eNamed != Builtin::kUnknown && DerivesFrom(eNamed, f.pType->eBuiltin)) {
          TypeInfo stand_in;
          stand_in.sName = stand_in.sBuiltin = "xs:" + sLocal;
          stand_in.eBuiltin = eNamed;
          stand_in.pValueCheck = f.pType->pValueCheck;
          standIns.push_back(std::move(stand_in));
          pNamed = &standIns.back();
        }
      }
    } else if (sUri == pInfo->sNamespace) {
      const auto found = pInfo->types.find(sLocal);
      if (found != pInfo->types.end()) pNamed = &found->second;
    }
    bool bDerived = pNamed == f.pType;
    if (pNamed && !bDerived && !pNamed->bComplex && !f.pType->bComplex) {
      // The declared type in the named one's chain of restrictions, or, for a built-in
      // declared type, the built-in type at the root of that chain derived from it.
      bDerived =
          std::find(pNamed->bases.begin(), pNamed->bases.end(), f.pType) != pNamed->bases.end() ||
          (bDeclaredBuiltin && DerivesFrom(pNamed->eBuiltin, f.pType->eBuiltin));
    }
    if (!pNamed || !bDerived) {
      Add(nDepth, Problem::kSchema,
          "xsi:type " + Short(sName) + " names no type that " + Str(f.sName) + " may take");
      return;
    }
    f.pType = pNamed;
  }

  // ---- values

  // Checks the value of an element (bElement false: an attribute) against its simple type, and
  // what the typed classes read of it.
  void Value(int nAt, std::string_view sName, const TypeInfo& type, const ChildRule* pRule,
             std::string_view sText, bool bAttribute) {
    const Builtin eBuiltin = type.eBuiltin;
    std::string sNormal;
    std::string_view sValue = sText;
    if (!Preserves(eBuiltin)) {
      bool bPlain = true;
      for (const char c : sText) bPlain = bPlain && !IsBlank(c);
      if (!bPlain) {
        sNormal = Normalized(eBuiltin, sText);
        sValue = sNormal;
      }
    }
    const auto Head = [&] { return Str(sName) + " " + Short(sText) + " "; };
    std::string sWhy;
    const bool bPlain = PlainText(eBuiltin, sValue);
    if (!(bPlain && PlainIsValue(eBuiltin, sValue)) && !IsValue(eBuiltin, sValue, sWhy)) {
      const std::string sHead = Head();
      std::string sMessage = sHead + sWhy;
      if (sText == "Invalid DateTime" &&
          (eBuiltin == Builtin::kDate || eBuiltin == Builtin::kDateTime ||
           eBuiltin == Builtin::kTime))
        sMessage = sHead + "was written from an invalid " +
                   (eBuiltin == Builtin::kDate   ? "date"
                    : eBuiltin == Builtin::kTime ? "time"
                                                 : "date and time") +
                   "; correct the value where the file is made";
      else if (!bAttribute)
        AppendRead(type, pRule, sText, sMessage);
      Add(nAt, Problem::kSchema, std::move(sMessage));
      return;
    }
    if (!Facets(nAt, type, Head, sValue)) return;
    if (bAttribute) return;
    // What the schema accepts, the typed classes may read otherwise.
    const bool bOverride = pRule && !pRule->sValueClass.empty();
    const ValueCheck pCheck = bOverride ? pRule->pValueCheck : type.pValueCheck;
    if (pCheck && !(bPlain && sValue.size() == sText.size()) && !pCheck(std::string(sText), sWhy))
      Add(nAt, Problem::kTyped, Str(sName) + " " + sWhy);
    if (!bOverride && type.bValidateChecks && !type.pValidate(std::string(sText), sWhy))
      Add(nAt, Problem::kTyped,
          Head() + "is refused by " + type.sRestrictedClass + "::Validate(): " + sWhy);
  }

  // Whether a plain text (PlainText) is a value of the type: every one is, but for the
  // integer types whose range leaves out some plain digits.
  static bool PlainIsValue(Builtin eBuiltin, std::string_view s) {
    switch (eBuiltin) {
      case Builtin::kNonPositiveInteger:
      case Builtin::kNegativeInteger:
        return false;  // left to IsValue
      case Builtin::kPositiveInteger:
        return s.find_first_not_of('0') != std::string_view::npos;
      default:
        return true;
    }
  }

  void AppendRead(const TypeInfo& type, const ChildRule* pRule, std::string_view sText,
                  std::string& sMessage) {
    const bool bOverride = pRule && !pRule->sValueClass.empty();
    const ValueCheck pCheck = bOverride ? pRule->pValueCheck : type.pValueCheck;
    std::string sWhy;
    if (!pCheck || pCheck(std::string(sText), sWhy)) return;
    // The check words it as "... the typed classes read X"; the message keeps that part.
    const std::size_t at = sWhy.rfind("the typed classes read ");
    if (at != std::string::npos) sMessage += ": " + sWhy.substr(at);
  }

  template <class HeadFn>
  bool Facets(int nAt, const TypeInfo& type, const HeadFn& Head, std::string_view sValue) {
    const bool bLengths =
        type.nLengthInForce >= 0 || type.nMinLengthInForce >= 0 || type.nMaxLengthInForce >= 0;
    if (bLengths) {
      const auto n = static_cast<long>(FacetLength(type.eBuiltin, sValue));
      const bool bBinary =
          type.eBuiltin == Builtin::kHexBinary || type.eBuiltin == Builtin::kBase64Binary;
      const auto Unit = [bBinary](long nCount) {
        return std::string(bBinary ? " byte" : " character") + (nCount == 1 ? "" : "s");
      };
      std::string sWants;
      if (type.nLengthInForce >= 0 && n != type.nLengthInForce)
        sWants = "must be " + std::to_string(type.nLengthInForce) + Unit(type.nLengthInForce);
      else if ((type.nMinLengthInForce >= 0 && n < type.nMinLengthInForce) ||
               (type.nMaxLengthInForce >= 0 && n > type.nMaxLengthInForce)) {
        if (type.nMinLengthInForce >= 0 && type.nMaxLengthInForce >= 0)
          sWants = "must be " + std::to_string(type.nMinLengthInForce) + " to " +
                   std::to_string(type.nMaxLengthInForce) + Unit(type.nMaxLengthInForce);
        else if (type.nMinLengthInForce >= 0)
          sWants = "must be at least " + std::to_string(type.nMinLengthInForce) +
                   Unit(type.nMinLengthInForce);
        else
          sWants = "must be at most " + std::to_string(type.nMaxLengthInForce) +
                   Unit(type.nMaxLengthInForce);
      }
      if (!sWants.empty()) {
        Add(nAt, Problem::kSchema, Head() + sWants + " (it has " + std::to_string(n) + ")");
        return false;
      }
    }
    for (const TypeInfo::Pattern& pattern : type.patterns) {
      if (pattern.bSimple) {
        if (pattern.simple.Matches(sValue)) continue;
        Add(nAt, Problem::kSchema, Head() + PatternWants(pattern.sText));
        return false;
      }
      if (!pattern.compiled) {
        Add(nAt, Problem::kSchema,
            Head() + "cannot be checked: the pattern " + pattern.sText + " does not compile");
        return false;
      }
      const std::string sZ(sValue);
      if (xmlRegexpExec(pattern.compiled.get(), reinterpret_cast<const xmlChar*>(sZ.c_str())) !=
          1) {
        Add(nAt, Problem::kSchema, Head() + PatternWants(pattern.sText));
        return false;
      }
    }
    if (type.nFractionDigits >= 0 && type.eBuiltin == Builtin::kDecimal) {
      const std::size_t n = FractionDigits(sValue);
      if (n > static_cast<std::size_t>(type.nFractionDigits)) {
        Add(nAt, Problem::kSchema,
            Head() + "has " + std::to_string(n) + " decimals where " +
                std::to_string(type.nFractionDigits) + " at most are allowed");
        return false;
      }
    }
    return true;
  }

  // ---- events

  void StartElement(std::string_view sUri, std::string_view sLocal, std::string_view sPrefix,
                    const NamespaceEvent* pNamespaces, std::size_t nNamespaces,
                    const AttributeEvent* pAttributes, std::size_t nAttributes) {
    if (bFatal) return;
    if (nDepth > 0) EndStray();
    if (frames.size() <= static_cast<std::size_t>(nDepth)) frames.emplace_back();
    Frame* pParent = nDepth > 0 ? &frames[static_cast<std::size_t>(nDepth - 1)] : nullptr;
    Frame& f = frames[static_cast<std::size_t>(nDepth)];
    ++nDepth;
    f.sName = sLocal;
    f.at = Here();
    f.nOrdinal = ++nOrdinal;
    f.nFound = 0;
    f.bStrayPending = false;
    f.pType = nullptr;
    f.pRule = nullptr;
    f.bValueChecked = true;
    f.sText.clear();
    f.nCursor = 0;
    f.nRun = 0;
    f.others.clear();
    if (!f.otherCounts.empty()) std::unordered_map<std::string, int>().swap(f.otherCounts);
    f.nBindings = bindings.size();
    for (std::size_t k = 0; k < nNamespaces; ++k)
      bindings.emplace_back(std::string(pNamespaces[k].sPrefix), std::string(pNamespaces[k].sUri));
    f.nIndex = 1;
    pendingPlace.clear();
    bool bForeign = false;
    if (!pParent) {
      f.pType = StartRoot(sLocal, sUri);
    } else if (pParent->pType && pParent->pType->bComplex) {
      if (Ours(sUri)) {
        f.pRule = Locate(*pParent, sLocal, &f.nIndex);
        if (f.pRule) f.pType = f.pRule->pType;
      } else {
        f.nIndex = NextOther(*pParent, sLocal);
        bForeign = true;
      }
    } else if (pParent->bSimple && pParent->bValueChecked) {
      // Simple content with an element in it: its value is no value, and nothing below is
      // the vocabulary's.
      pParent->bValueChecked = false;
      Add(nDepth - 1, Problem::kSchema,
          Str(pParent->sName) + " holds the element " + std::string(sLocal) +
              " where it takes a value only");
    }
    f.bShowIndex = f.nIndex > 1 || (f.pRule && f.pRule->nMax != 1);
    if (pParent && pParent->pType && pParent->pType->bComplex && !f.pRule) {
      if (bForeign)
        Add(nDepth, Problem::kSchema,
            std::string(sLocal) + " is in " +
                (sUri.empty() ? std::string("no namespace")
                              : "the namespace '" + std::string(sUri) + "'") +
                ", not in " + pInfo->sName + "'s; " + Str(pParent->sName) +
                " takes no such element and the typed classes do not see it");
      else
        Add(nDepth, Problem::kSchema,
            Str(pParent->sName) + " takes no element " + std::string(sLocal));
    }
    if (!pendingPlace.empty()) Add(nDepth, Problem::kSchema, std::move(pendingPlace));
    f.bSimple = f.pType && !f.pType->bComplex;
    if (f.pType && f.pType->bComplex) f.counts.assign(f.pType->children.size(), 0);
    if (f.pType && (nAttributes || (f.pType->bComplex && !f.pType->attributes.empty()))) {
      Attributes(f, pAttributes, nAttributes);
      f.bSimple = f.pType && !f.pType->bComplex;  // xsi:type may have changed the type
    }
    // The typed classes look children up by their qualified name: a prefix hides the element.
    // Each prefix is told once, up to a number past which the rest are told together (a
    // document may use prefixes without number).
    if (pInfo && !sPrefix.empty() && Ours(sUri) && pParent && pParent->pType && !bManyPrefixes &&
        prefixes.count(std::string(sPrefix)) == 0) {
      if (prefixes.size() < kPrefixesTold) {
        prefixes.insert(std::string(sPrefix));
        Add(nDepth, Problem::kTyped,
            "The " + pInfo->sName + " vocabulary is written with the prefix '" +
                std::string(sPrefix) +
                "'; the typed classes find no element written so (rewrite the document with "
                "the vocabulary in the default namespace)");
      } else {
        bManyPrefixes = true;
        Add(nDepth, Problem::kTyped,
            "The " + pInfo->sName + " vocabulary is written with more than " +
                std::to_string(kPrefixesTold) +
                " prefixes; this is the first element of one more, and the others are not told");
      }
    }
  }
  static constexpr std::size_t kPrefixesTold = 64;
  bool bManyPrefixes = false;

  void Text(std::string_view sText) {
    if (bFatal || nDepth == 0) return;
    Frame& f = frames[static_cast<std::size_t>(nDepth - 1)];
    if (f.bSimple) {
      if (f.bValueChecked) f.sText.append(sText);
      return;
    }
    if (!f.pType) return;
    std::size_t k = 0;
    if (!bStray) {
      while (k < sText.size() && IsBlank(sText[k])) ++k;
      if (k == sText.size()) return;
      // Reported where the text itself stands, once for the whole run between two tags (a
      // source may hand it over in pieces).
      bStray = true;
      strayAt = Here();
      nStrayOrdinal = ++nOrdinal;
      nStrayFound = 0;
      if (strayAt.nLine > 0)
        for (std::size_t i = 0; i < k; ++i) {
          if (sText[i] == '\n') {
            ++strayAt.nLine;
            strayAt.nColumn = 1;
          } else if ((static_cast<unsigned char>(sText[i]) & 0xC0) != 0x80) {
            ++strayAt.nColumn;
          }
        }
    }
    if (sStray.size() < 4 * kQuoted) sStray.append(sText.substr(k, 4 * kQuoted));
  }

  // The stray text of the run that an element event ends.
  void EndStray() {
    if (!bStray) return;
    bStray = false;
    std::size_t end = sStray.size();
    while (end > 0 && IsBlank(sStray[end - 1])) --end;
    sStray.resize(end);
    Frame& f = frames[static_cast<std::size_t>(nDepth - 1)];
    std::string sMessage =
        "The text " + Short(sStray) + " stands in " + Str(f.sName) + ", which holds elements only";
    sStray.clear();
    // Kept only while the same text comes again: an element of any length may hold stray texts
    // without number, and each other one goes on to the queue, which holds what memory cannot.
    if (f.bStrayPending && f.stray.problem.sMessage == sMessage) {
      ++f.stray.nCount;
      return;
    }
    HandStray(f);
    f.stray = Pending{Problem{Problem::kSchema, strayAt.nLine, strayAt.nColumn, Path(nDepth),
                              std::move(sMessage)},
                      Seq(nStrayOrdinal, nStrayFound), 1};
    f.bStrayPending = true;
  }

  void HandStray(Frame& f) {
    if (!f.bStrayPending) return;
    f.bStrayPending = false;
    HandOn(f.stray);
  }

  bool bStray = false;
  Place strayAt;
  unsigned long long nStrayOrdinal = 0;
  unsigned long long nStrayFound = 0;
  std::string sStray;

  void EndElement() {
    if (bFatal || nDepth == 0) return;
    EndStray();
    Frame& f = frames[static_cast<std::size_t>(nDepth - 1)];
    if (f.pType && f.pType->bComplex) EndContent(f);
    if (f.bSimple && f.bValueChecked) Value(nDepth, f.sName, *f.pType, f.pRule, f.sText, false);
    Hand(f);
    bindings.resize(f.nBindings);
    --nDepth;
  }

  std::string pendingPlace;  // the current child's problem of place, once its path is known
  // Built-in types an xsi:type named that the vocabulary names nowhere (they stay put).
  std::deque<TypeInfo> standIns;

  // The rules found by name (Locate), and whether a namespace is the vocabulary's (Ours): both
  // by the address of the text, which a source keeps for the document, checked by the text's
  // size and confirmed the first time by comparing it.
  struct RuleMemo {
    const char* pName = nullptr;
    std::size_t nSize = 0;
    const TypeInfo* pType = nullptr;
    std::size_t nRule = 0;
  };
  static constexpr std::size_t kMemos = 64;
  RuleMemo memos[kMemos];
  struct UriMemo {
    const char* pUri = nullptr;
    std::size_t nSize = 0;
    bool bOurs = false;
  };
  UriMemo uris[16];
  bool Ours(std::string_view sUri) {
    UriMemo& memo = uris[(reinterpret_cast<std::uintptr_t>(sUri.data()) >> 3) & 15];
    if (memo.pUri == sUri.data() && memo.nSize == sUri.size() && memo.pUri) return memo.bOurs;
    memo = UriMemo{sUri.data(), sUri.size(), pInfo && sUri == pInfo->sNamespace};
    return memo.bOurs;
  }
};

Validator::Validator(Vocabulary eRequested, ProblemQueue& rQueue, PlaceSource* pPlaces)
    : m_state(new State(eRequested, rQueue, pPlaces)) {}

Validator::~Validator() = default;

void Validator::StartElement(std::string_view sUri, std::string_view sLocal,
                             std::string_view sPrefix, const NamespaceEvent* pNamespaces,
                             std::size_t nNamespaces, const AttributeEvent* pAttributes,
                             std::size_t nAttributes) {
  m_state->StartElement(sUri, sLocal, sPrefix, pNamespaces, nNamespaces, pAttributes, nAttributes);
}

void Validator::Text(std::string_view sText) { m_state->Text(sText); }

void Validator::EndElement() { m_state->EndElement(); }

void Validator::Fatal(Problem::Kind eKind, Place at, std::string sMessage) {
  State& s = *m_state;
  if (s.bFatal) return;
  s.bFatal = true;
  s.fatal = Problem{eKind, at.nLine, at.nColumn, s.nDepth > 0 ? s.Path(s.nDepth) : CString(),
                    std::move(sMessage)};
}

bool Validator::Stopped() const { return m_state->bFatal; }

int Validator::Depth() const { return m_state->nDepth; }

CheckSummary Validator::Finish(ProblemSink& rSink) {
  State& s = *m_state;
  for (int k = 0; k < s.nDepth; ++k) s.Hand(s.frames[static_cast<std::size_t>(k)]);
  CheckSummary summary;
  summary.eVocabulary = s.eVocabulary;
  std::string sReason;
  if (!s.queue.Drain(rSink, &summary.nProblems, &sReason)) {
    rSink.Found(Problem{Problem::kFile, 0, 0, CString(),
                        "The problems found cannot be read back: " + sReason});
    ++summary.nProblems;
    summary.bReadable = false;
    return summary;
  }
  if (s.bFatal) {
    rSink.Found(s.fatal);
    ++summary.nProblems;
    summary.bReadable = false;
  }
  return summary;
}

}  // namespace internal
}  // namespace check
}  // namespace nexloS
