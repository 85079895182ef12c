// Strict documents (CDoc::SetStrict): loading that checks in the same pass, and the check of a
// tree before it is saved. Never installed.
#ifndef WAGEMILL_CHECK_INTERNAL_STRICT_H_
#define WAGEMILL_CHECK_INTERNAL_STRICT_H_

#include "wagemill/platform/cstring.h"
#include "wagemill/runtime/dom.h"

namespace nexloS {
namespace check {
namespace internal {

// load (bFile) or loadXML of sSource into spDoc, checked as it is read; returns what load
// returns. When it loaded and the check found problems, throws CCheckException (the file named
// in each line when bFile).
bool LoadStrictly(const IXMLDOMDocumentPtr& spDoc, const CString& sSource, bool bFile);
// Throws CCheckException when the document, as saving it would write it, has problems.
void CheckBeforeSaving(const IXMLDOMDocumentPtr& spDoc);

}  // namespace internal
}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_INTERNAL_STRICT_H_
