// What the checker knows of a vocabulary, built once per process from the rows the generator
// writes beside the vocabulary's classes (schema_table.def): each complex type's children with
// their counts, and for each simple type the check of the value class the typed classes read it
// through and its restricted class's Validate(), if any.
#ifndef WAGEMILL_CHECK_INTERNAL_VOCABULARY_H_
#define WAGEMILL_CHECK_INTERNAL_VOCABULARY_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wagemill/check/check.h"
#include "wagemill/check/internal/datatypes.h"
#include "wagemill/check/internal/descriptors.h"

struct _xmlRegexp;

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
  // The value class this child is read through, when it differs from its type's, and its check.
  std::string sValueClass;
  ValueCheck pValueCheck = nullptr;
};

struct TypeInfo {
  std::string sName;  // local name in the schema, e.g. "W2MemberType", "EINType", "xs:date"
  bool bComplex = false;
  std::vector<ChildRule> children;  // complex types, in schema order
  // Simple types: the check of the built-in value class the type is read through (none for
  // strings, which read every text as the schema means it) and the restricted class's
  // Validate(), if the type is a restriction the vocabulary generates a class for.
  ValueCheck pValueCheck = nullptr;
  RestrictedCheck pValidate = nullptr;
  std::string sRestrictedClass;  // e.g. "CEINType"
  // Simple types: the built-in type at the root of the restrictions ("xs:decimal") and the
  // fractionDigits facet in force (-1: none).
  std::string sBuiltin;
  int nFractionDigits = -1;
  // Simple types: what the type itself declares (its base's facets hold besides): the base as
  // the table names it ("xs:string", "State50Type"), the length facets (-1: none) and the
  // pattern.
  std::string sBase;
  int nLength = -1;
  int nMinLength = -1;
  int nMaxLength = -1;
  bool bPattern = false;
  std::string sPattern;
  // Complex types: the attributes, nMin 1 for a required one.
  std::vector<ChildRule> attributes;

  // Simple types, filled once every row is read: the built-in type at the root of the
  // restrictions, the type's facets and its bases' together (a restriction only narrows, so the
  // nearest of each is the one in force), and the pattern of each type in the chain, compiled;
  // a value must match every one. bases: the type itself, then each base in turn.
  Builtin eBuiltin = Builtin::kUnknown;
  int nLengthInForce = -1;
  int nMinLengthInForce = -1;
  int nMaxLengthInForce = -1;
  struct Pattern {
    std::string sText;
    bool bSimple = false;  // matched by simple, without libxml2
    SimplePattern simple;
    std::shared_ptr<_xmlRegexp> compiled;  // null: libxml2 cannot compile it (the checker says so)
  };
  std::vector<Pattern> patterns;
  std::vector<const TypeInfo*> bases;
  // Whether Validate() checks a facet (a length or the fraction digits), so that running it can
  // find what the facets do not.
  bool bValidateChecks = false;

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

// The vocabulary's tables, built on first use and never changed after; the first
// vocabulary's for kAuto and a value beyond the list.
const VocabularyInfo& Info(Vocabulary eVocabulary);

}  // namespace internal
}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_INTERNAL_VOCABULARY_H_
