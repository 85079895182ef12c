// The problems of one check, put back in the order a CheckResult lists them: by line, then
// column, then the order in which they were first found. The checker finds an element's own
// problems up to its end, after those of its descendants, which come later in that order, so
// nothing can be handed on before the whole document is read. Never installed.
#ifndef WAGEMILL_CHECK_INTERNAL_PROBLEM_QUEUE_H_
#define WAGEMILL_CHECK_INTERNAL_PROBLEM_QUEUE_H_

#include <cstddef>
#include <memory>
#include <string>

#include "wagemill/check/check.h"

namespace nexloS {

namespace internal {

// For the tests: the problem queues this thread makes from now on hold at most nBudget bytes
// in memory and merge nFanIn runs at a time (0 for either: the default), so that a small
// document takes every path. Returns the limits before.
struct QueueLimits {
  std::size_t nBudget;
  std::size_t nFanIn;
};
QueueLimits SetQueueLimits(QueueLimits limits) noexcept;

}  // namespace internal

namespace check {
namespace internal {

class ProblemQueue {
 public:
  // With bSpill, what goes beyond a small budget of memory waits, sorted in runs, in an unnamed
  // temporary file (in $TMPDIR, else /tmp); without, or where no such file can be made or
  // written, everything is held in memory.
  explicit ProblemQueue(bool bSpill);
  ~ProblemQueue();
  ProblemQueue(const ProblemQueue&) = delete;
  ProblemQueue& operator=(const ProblemQueue&) = delete;

  // nSeq is the order the problem was first found in, unique within the check.
  void Add(Problem&& rProblem, unsigned long long nSeq);

  // Hands every problem to rSink in order and returns how many it handed. Returns false when the
  // temporary file cannot be read back, with *pReason set; what came before has been handed.
  bool Drain(ProblemSink& rSink, unsigned long long* pCount, std::string* pReason);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace internal
}  // namespace check
}  // namespace nexloS

#endif  // WAGEMILL_CHECK_INTERNAL_PROBLEM_QUEUE_H_
