// The checker's validator: a document's events in, its problems out, each once, in an operator's
// words. It knows a vocabulary from the generator's tables (internal/vocabulary.h): each complex
// type's sequence of children with their counts and its attributes, each simple type's built-in
// type and facets. One validator is fed by whichever source reads the document: our reader or
// libxml2's over a file or a text, or a walk of a tree in memory. Never installed.
//
// Every problem in one pass: a child out of place, unknown, or one too many is reported and the
// content model goes on from where the document stands (a child of a known name is still checked
// against its type, so one stray element hides nothing after or below it). Memory depends on the
// depth of the document, not on its size or its number of problems: an element's problems are
// handed to the queue when it ends.
#ifndef WAGEMILL_CHECK_INTERNAL_VALIDATOR_H_
#define WAGEMILL_CHECK_INTERNAL_VALIDATOR_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "wagemill/check/check.h"
#include "wagemill/check/internal/problem_queue.h"

namespace nexloS {
namespace check {
namespace internal {

// A place in the document, from 1; 0 and 0 where there is no document text (a tree in memory).
struct Place {
  long nLine = 0;
  long nColumn = 0;
};

// Where the event being handed over stands; asked only when a place is needed, so that a
// source may work it out on demand.
class PlaceSource {
 public:
  virtual Place Here() = 0;

 protected:
  ~PlaceSource() = default;
};

struct NamespaceEvent {
  std::string_view sPrefix;  // empty: the default namespace
  std::string_view sUri;
};

struct AttributeEvent {
  std::string_view sUri;
  std::string_view sLocal;
  std::string_view sValue;  // decoded and normalised as an attribute value is
};

class Validator {
 public:
  // eRequested: kAuto to choose by the root's namespace. pPlaces may be null: every place is
  // then 0 and 0.
  Validator(Vocabulary eRequested, ProblemQueue& rQueue, PlaceSource* pPlaces);
  ~Validator();
  Validator(const Validator&) = delete;
  Validator& operator=(const Validator&) = delete;

  // The texts of names and namespace URIs stay where they are, unchanged, until the document
  // is read (the validator knows them again by their address); values may go after the call.
  void StartElement(std::string_view sUri, std::string_view sLocal, std::string_view sPrefix,
                    const NamespaceEvent* pNamespaces, std::size_t nNamespaces,
                    const AttributeEvent* pAttributes, std::size_t nAttributes);
  // Character data, CDATA sections included, in as many pieces as the source likes.
  void Text(std::string_view sText);
  void EndElement();

  // The document cannot be read on (a parse or file problem): nothing after it is checked, and
  // the elements still open are not checked for what they lack.
  void Fatal(Problem::Kind eKind, Place at, std::string sMessage);
  bool Stopped() const;
  int Depth() const;

  // Hands every problem to rSink, in order, a fatal one last.
  CheckSummary Finish(ProblemSink& rSink);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace internal
}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_INTERNAL_VALIDATOR_H_
