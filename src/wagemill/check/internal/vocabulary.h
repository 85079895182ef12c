// What the checker knows of a vocabulary, read once per process from its built-in schema: each
// complex type's children with their counts, and for each simple type the value class the
// typed classes read it through and its restricted class, if any.
#ifndef WAGEMILL_CHECK_INTERNAL_VOCABULARY_H_
#define WAGEMILL_CHECK_INTERNAL_VOCABULARY_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "wagemill/check/check.h"
#include "wagemill/module/export.h"

namespace nexloS {
namespace check {
namespace internal {

// Compares what the value class reads from the raw text with what the schema means by it;
// returns false and says why when they differ or the text does not read.
using ValueCheck = bool (*)(const std::string& sText, std::string& sWhy);
// Runs the restricted class's Validate() on the text; returns false with its message.
using RestrictedCheck = bool (*)(const std::string& sText, std::string& sWhy);

struct TypeInfo;

struct ChildRule {
  std::string sName;
  int nMin = 1;
  int nMax = 1;  // INT_MAX: unbounded, as the generated classes say
  const TypeInfo* pType = nullptr;
  // The value class this child is read through, when it differs from its type's.
  std::string sValueClass;
  ValueCheck pValueCheck = nullptr;
};

struct TypeInfo {
  std::string sName;  // local name in the schema, e.g. "W2MemberType", "EINType", "xs:date"
  bool bComplex = false;
  std::vector<ChildRule> children;  // complex types, in schema order
  // Simple types: the built-in value class (e.g. "nexloS::CSchemaDate") and the restricted
  // class's Validate(), if the type is a restriction the vocabulary generates a class for.
  std::string sValueClass;
  ValueCheck pValueCheck = nullptr;
  RestrictedCheck pValidate = nullptr;
  std::string sRestrictedClass;  // e.g. "CEINType"
  // Simple types: the built-in type at the root of the restrictions ("xs:decimal"), the
  // fractionDigits facet (-1: none) and whether any facet bounds the value otherwise.
  std::string sBuiltin;
  int nFractionDigits = -1;
  bool bValueFacets = false;

  const ChildRule* Child(std::string_view sChild) const {
    for (const ChildRule& rule : children)
      if (rule.sName == sChild) return &rule;
    return nullptr;
  }
};

struct VocabularyInfo {
  Vocabulary eVocabulary;
  std::string sName;
  std::string sNamespace;
  std::string sRoot;
  const TypeInfo* pRootType = nullptr;
  std::map<std::string, TypeInfo> types;
  std::string_view sSchemaText;
};

// Exported for the tests only; the header is not installed.
// The vocabulary's tables, built on first use and never changed after.
WAGEMILL_EXPORT const VocabularyInfo& Info(Vocabulary eVocabulary);
// The vocabulary whose namespace is sNamespace, or kAuto.
Vocabulary ByNamespace(std::string_view sNamespace);

// The check of a built-in value class by its name, or nullptr when the class reads every text
// as the schema means it (strings).
ValueCheck ValueCheckFor(std::string_view sValueClass);
// The text to hand libxml2's validator for a value of a simple type, or sText itself when it
// needs no change. XML Schema collapses the white space of every built-in type but strings, and
// reads signs and digits that libxml2 2.9 refuses: a collapsed unsigned integer, a sign on one,
// and a decimal of more than 24 significant digits or trailing zeros. What is returned is read
// by XML Schema exactly as sText is, in a form libxml2 reads the same way.
std::string ValidatorText(const TypeInfo& type, const std::string& sText);
// Whether ValidatorText may change a value of this type, so that its text is held back from the
// validator until the element ends.
bool RewritesForValidator(const TypeInfo& type);

// Every value class the checker knows, for tests.
WAGEMILL_EXPORT std::vector<std::string> KnownValueClasses();

}  // namespace internal
}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_INTERNAL_VOCABULARY_H_
