// The vocabularies the checker knows, one descriptor each, from the list the generator writes
// (wagemill/vocabularies.def). Everything in check/ that concerns more than one vocabulary
// iterates these instead of naming them.
#ifndef WAGEMILL_CHECK_INTERNAL_DESCRIPTORS_H_
#define WAGEMILL_CHECK_INTERNAL_DESCRIPTORS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "wagemill/check/check.h"

// The list the checker is built from: the library's, which its public enumeration follows, or
// in a build of the checker for other vocabularies (a test's, with the generator's golden one
// added) a list that begins with the library's, so that those keep their values.
#ifndef WAGEMILL_VOCABULARY_LIST
#define WAGEMILL_VOCABULARY_LIST "wagemill/vocabularies.def"
#define WAGEMILL_LIBRARY_VOCABULARIES 1
#endif

namespace nexloS {
namespace check {
namespace internal {

struct Descriptor {
  Vocabulary eVocabulary;  // the row's place in the list, from 1
  std::string_view sName;  // "W2Batch"
  std::string_view sNamespace;
  std::string_view sRoot;
  std::string_view sFolder;   // under src/wagemill/
  std::string_view sHeader;   // the umbrella header, "wagemill/w2_batch/w2_batch.h"
  std::string_view sSchema;   // the schema it was generated from, "schemas/W2Batch.xsd"
  std::string_view sTable;    // its rows, "wagemill/w2_batch/schema_table.def"
  std::string_view sCommand;  // its name on the wagemill command line, "w2batch"
  std::string_view (*pSchemaText)();
};

// How many vocabularies the list holds: they are Vocabulary(1) to Vocabulary(kVocabularies).
inline constexpr std::size_t kVocabularies = 0
#define WAGEMILL_DESCRIPTOR(...) +1
#include WAGEMILL_VOCABULARY_LIST
#undef WAGEMILL_DESCRIPTOR
    ;
static_assert(kVocabularies > 0, "the list of vocabularies is empty");

// The descriptor of eVocabulary, or null for kAuto and a value beyond the list.
const Descriptor* DescriptorOf(Vocabulary eVocabulary);
// The vocabulary whose namespace is sNamespace, or kAuto. Reads the descriptors alone.
Vocabulary ByNamespace(std::string_view sNamespace);
// How a root of none of the vocabularies is told, after "The root element {ns}name ":
// "belongs to neither W2Batch (http://...) nor PayrollFormInfo (http://...)".
std::string BelongsToNone();

}  // namespace internal
}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_INTERNAL_DESCRIPTORS_H_
