// Strict documents (CDoc::SetStrict): loading that checks in the same pass, and the check of a
// tree before it is saved. Never installed.
#ifndef WAGEMILL_CHECK_INTERNAL_STRICT_H_
#define WAGEMILL_CHECK_INTERNAL_STRICT_H_

#include "wagemill/check/check.h"
#include "wagemill/platform/cstring.h"
#include "wagemill/runtime/dom.h"

namespace nexloS {
namespace dom {
struct QName;
}  // namespace dom
namespace check {
namespace internal {

// load (bFile) or loadXML of sSource into spDoc, checked as it is read; returns what load
// returns. When it loaded and the check found problems, throws CCheckException (the file named
// in each line when bFile).
bool LoadStrictly(const IXMLDOMDocumentPtr& spDoc, const CString& sSource, bool bFile);
// The check of the element and what it holds, walked in memory; as (when not null) stands for
// the element's name, for a root not yet saved. Throws as xml() does where saving could not
// write a value of it.
CheckResult CheckElement(IXMLDOMNode* pElement, const dom::QName* as, Vocabulary eVocabulary);
// Throws CCheckException when the document, as saving it would write it, has problems.
void CheckBeforeSaving(const IXMLDOMDocumentPtr& spDoc);

}  // namespace internal
}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_INTERNAL_STRICT_H_
