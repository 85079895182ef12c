/// \file
/// Checking a file, or a tree in memory, against its vocabulary: everything a reader of the file
/// through the typed classes should know before trusting what they read.
///
/// One streaming pass over the file (its size does not matter; no tree is built) reports every
/// problem once, each with its line, column and element path (/W2Batch/W2Member[3]/SSN;
/// positions count from 1 among same-named siblings and are shown for elements that may repeat
/// or do), in one sentence that names the element, quotes the value as found and says what the
/// vocabulary wants:
/// - what the vocabulary's schema finds invalid (kSchema): a child missing, unknown, out of
///   place or repeated beyond its count, an attribute missing or unknown, a value that is no
///   value of its type or breaks a facet, text where only elements may stand (reported where
///   it stands), xsi:nil, an xsi:type the element may not take, a root of another vocabulary;
///   after a child out of place, the rest of the element and everything below it are still
///   checked;
/// - what the typed classes would read differently from what the schema means (kTyped):
///   whitespace around a boolean or date (the classes read their text untrimmed), a number
///   beyond its class's range, a decimal that the double it is read as holds as 0, or with
///   fewer digits, a date the class cannot hold, a value its restricted class's Validate()
///   refuses, elements of the vocabulary written with a prefix (the typed classes find none of
///   them).
/// Parsing is as secure as the DOM's, with its limits: what load refuses (an encoding it cannot
/// read, a DOCTYPE, more than 256 levels, a start tag with too many attributes or namespace
/// declarations) is a kParse problem with load's message, and nothing after it is checked. The
/// same finding of one element found again is one problem, its message ending in "(N times)".
///
/// Threads: each call is independent; distinct calls may run on distinct threads.
#ifndef WAGEMILL_CHECK_CHECK_H_
#define WAGEMILL_CHECK_CHECK_H_

#include <cstddef>
#include <vector>

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/node.h"
#include "wagemill/runtime/xml_exception.h"
#include "wagemill/vocabularies.h"

namespace nexloS {
namespace check {

/// The vocabulary's name ("W2Batch", "PayrollFormInfo"), or "" for kAuto.
WAGEMILL_EXPORT const char* VocabularyName(Vocabulary eVocabulary);

/// One problem found in a file.
struct Problem {
  /// What kind of problem it is.
  enum Kind {
    kSchema,  ///< the schema refuses the document here
    kTyped,   ///< the typed classes would mislead a reader here
    kParse,   ///< the document is not well-formed (or is refused); nothing after it was checked
    kFile,    ///< the file cannot be opened or read; line and column are 0
  };
  Kind eKind;        ///< what kind of problem
  long nLine;        ///< the line, from 1
  long nColumn;      ///< the column, from 1
  CString sPath;     ///< empty where no element is concerned
  CString sMessage;  ///< what is wrong, in one sentence
};

/// What checking one file found.
struct CheckResult {
  /// The vocabulary checked against; kAuto when the root belongs to neither.
  Vocabulary eVocabulary = Vocabulary::kAuto;
  /// Every problem, by line then column; parse and file problems are always the last.
  std::vector<Problem> problems;
  /// Whether the document was read to its end (no kParse or kFile problem).
  bool Readable() const {
    return problems.empty() ||
           (problems.back().eKind != Problem::kParse && problems.back().eKind != Problem::kFile);
  }
};

/// Called now and then while a file is read, with the bytes read so far and the file's size.
using ProgressFn = void (*)(void* pContext, unsigned long long nRead, unsigned long long nSize);

/// Receives the problems of a streaming check, one at a time, in the order CheckResult lists
/// them.
class ProblemSink {
 public:
  virtual ~ProblemSink() = default;
  /// Called once for each problem; an exception thrown here ends the check and reaches the
  /// caller of the check.
  virtual void Found(const Problem& rProblem) = 0;
};

/// What a streaming check found, besides the problems it handed on.
struct CheckSummary {
  /// The vocabulary checked against; kAuto when the root belongs to neither.
  Vocabulary eVocabulary = Vocabulary::kAuto;
  /// How many problems were handed on.
  unsigned long long nProblems = 0;
  /// Whether the document was read to its end, as CheckResult::Readable() says.
  bool bReadable = true;
};

///@{
/// Checks the file at the local path sPath, or the document text sXML (UTF-8). Never throws for
/// a problem of the input; std::bad_alloc only.
WAGEMILL_EXPORT CheckResult CheckFile(const CString& sPath,
                                      Vocabulary eVocabulary = Vocabulary::kAuto,
                                      ProgressFn pProgress = nullptr, void* pContext = nullptr);
WAGEMILL_EXPORT CheckResult CheckXML(const CString& sXML,
                                     Vocabulary eVocabulary = Vocabulary::kAuto);
///@}

///@{
/// The same checks, handing each problem to rSink instead of keeping it, so that memory does
/// not grow with the number of problems. An element's own problems come before those of its
/// descendants and may be found only at its end, so the order is known once the whole document
/// is read: the problems reach rSink when the check ends, and until then those beyond a small
/// budget wait, sorted in runs, in an unnamed temporary file in $TMPDIR (else /tmp), or in
/// memory where no such file can be made or written. Never throws for a problem of the input;
/// std::bad_alloc, and what rSink throws.
WAGEMILL_EXPORT CheckSummary CheckFile(const CString& sPath, Vocabulary eVocabulary,
                                       ProblemSink& rSink, ProgressFn pProgress = nullptr,
                                       void* pContext = nullptr);
WAGEMILL_EXPORT CheckSummary CheckXML(const CString& sXML, Vocabulary eVocabulary,
                                      ProblemSink& rSink);
///@}

///@{
/// The same check of a tree in memory, before anything is written: the problems CheckFile finds
/// in the file that saving the tree would write, with the same element paths, and line and
/// column 0 (there is no file to point into). CheckDocument checks the document's root element
/// and what it holds. CheckNode checks the whole document rNode's element belongs to; a root not
/// yet saved (made with the default constructor, still free-standing) is checked as the root
/// element its document class gives it on saving: the root of eVocabulary or, for kAuto, of the
/// vocabulary of its first element child. The tree is not changed. Throws _com_error E_POINTER for
/// an empty reference or handle, and as xml() does for a tree that cannot be written.
WAGEMILL_EXPORT CheckResult CheckDocument(const IXMLDOMDocumentPtr& spDoc,
                                          Vocabulary eVocabulary = Vocabulary::kAuto);
WAGEMILL_EXPORT CheckResult CheckNode(const CNode& rNode,
                                      Vocabulary eVocabulary = Vocabulary::kAuto);
///@}

/// What a strict document (CDoc::SetStrict) refused: a CXmlException (code 0) whose what() lists
/// the first problems as `wagemill check` prints them ("FILE:LINE:COLUMN: PATH: message", one a
/// line, then how many more), and whose GetProblems() holds every one.
class WAGEMILL_EXPORT CCheckException : public CXmlException {
 public:
  /// sSource names the file in each line ("" for a text or a tree in memory).
  CCheckException(const CString& sSource, std::vector<Problem> problems);
  /// Copies the message and every problem.
  CCheckException(const CCheckException& other);
  /// Copies the message and every problem.
  CCheckException& operator=(const CCheckException& other);
  ~CCheckException() override;

  /// Every problem, in the order CheckResult lists them.
  const std::vector<Problem>& GetProblems() const noexcept;

 private:
  std::vector<Problem> m_problems;
};

/// How many problems the message of a CCheckException lists before it says how many more.
constexpr std::size_t kProblemsInMessage = 10;

}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_CHECK_H_
