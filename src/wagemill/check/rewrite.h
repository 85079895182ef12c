/// \file
/// Rewriting documents for the typed classes and for readers.
///
/// The typed classes find a vocabulary's elements only unprefixed in its namespace; other
/// producers often write the vocabulary with a prefix (<w2:W2Batch xmlns:w2="...">).
/// RemoveVocabularyPrefixes renames such elements in place to their local names in the default
/// namespace, keeping their attributes, namespace declarations, children and text. The indented
/// forms lay the document out for people; the DOM's own save writes no layout.
#ifndef WAGEMILL_CHECK_REWRITE_H_
#define WAGEMILL_CHECK_REWRITE_H_

#include <string_view>

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"
#include "wagemill/runtime/dom.h"

namespace nexloS {
namespace check {

/// Renames every element of the library's vocabularies (W2Batch, PayrollFormInfo) that carries a
/// prefix to its local name, in the same namespace, now written as the default one; returns how
/// many were renamed.
/// Throws _com_error for an empty reference or a failed DOM call.
WAGEMILL_EXPORT long RemoveVocabularyPrefixes(const IXMLDOMDocumentPtr& spDoc);

/// The document's text with each element that holds only elements (and white space, comments
/// or instructions) laid out one child per line, nIndent blanks (0 to 16) deeper per level;
/// text content is kept exactly. Each node beside the root element (comments, instructions)
/// stands on a line of its own, and the text ends with a line feed. spDoc itself is not
/// changed. Throws _com_error as xml() does.
WAGEMILL_EXPORT CString IndentedXML(const IXMLDOMDocumentPtr& spDoc, int nIndent = 2);

/// Saves the indented form by IXMLDOMDocument::save's rules: atomically, and only what reads
/// back.
WAGEMILL_EXPORT void SaveIndented(const IXMLDOMDocumentPtr& spDoc, const CString& sPath,
                                  int nIndent = 2);

/// Where WriteIndentedFile puts the text it makes, piece by piece, in order.
class TextSink {
 public:
  virtual ~TextSink() = default;
  /// Takes the next piece of the text; what it throws ends the writing.
  virtual void Write(std::string_view sText) = 0;
};

/// What loading the file at sPath, RemoveVocabularyPrefixes and IndentedXML give, the same
/// bytes, written to rOut as they are made: neither the tree nor the whole text is held, so
/// memory does not grow with the file. The file is read twice: first as load reads it, to find
/// what load refuses, what cannot be written and which elements hold text or CDATA beside
/// their elements (their content keeps its layout), then to write. Returns false when load
/// refuses the file, having written nothing, with *pReason (when given) set to the reason
/// parseError()->reason() would give; also when the file changes between the readings, having
/// perhaps written part of the text. Throws _com_error as IndentedXML does (E_INVALIDARG for an
/// indent beyond 0 to 16), and what rOut throws.
WAGEMILL_EXPORT bool WriteIndentedFile(const CString& sPath, TextSink& rOut, int nIndent = 2,
                                       CString* pReason = nullptr);

/// The same text saved to sOutPath as SaveIndented saves it: atomically, so that a failure
/// leaves what was there as it was. A file that load refuses, or that changes while it is read,
/// saves nothing (false, with *pReason set). bAllowOwnerChange is as
/// IXMLDOMDocument::setAllowOwnerChange.
WAGEMILL_EXPORT bool SaveIndentedFile(const CString& sPath, const CString& sOutPath,
                                      int nIndent = 2, CString* pReason = nullptr,
                                      bool bAllowOwnerChange = false);

}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_REWRITE_H_
