// What a thread keeps for itself (the lookup cache, the checked-name cache, the name table, the
// pools' free lists) and hands over when it ends, reached from the hot paths without a call.
// Never installed.
//
// ThreadEnd<HandOver> is the hand-over and where the thread stands with it: kUnborn until Arm(),
// then kLive until the thread ends, then kGone for good. PerThread<T, Policy> is an object of
// type T made on first use, on top of it.
//
// Invariants:
//  - The stage and the object pointer are trivially destructible, constant-initialised
//    initial-exec thread_locals: a read is one load from the static TLS block, with no guard and
//    no __tls_get_addr call, and they stay readable after every thread_local destructor, also
//    while static objects are destroyed at exit. The library's static TLS stays small (it may be
//    dlopen()ed): a T lives on the heap, and only its pointer is in TLS.
//  - The hand-over is registered only when Arm() runs, by the first odr-use of a thread_local
//    that has a destructor; that costs a guard and a call, paid once per thread, off the hot path
//    (Arm is never inlined). A thread that never arms one pays nothing at its end.
//  - At the thread's end the stage becomes kGone and the object pointer null before the hand-over
//    runs, so that whatever the hand-over or a later destructor asks of it (the destructors of the
//    thread's other thread_locals, such as a document a handle still holds, and on the main thread
//    the static destructors after them) finds it gone and takes its caller's fallback. Nothing
//    makes a thread's object again once it has gone.
//  - PerThread's pointer is non-null exactly while the stage is kLive.
//  - First used after the thread's thread_local destructors have run (by a static destructor on
//    the main thread that had never used it), an object is made and armed but never handed over,
//    as the C++ runtime no longer calls those destructors: a leak bounded by one object.
//  - HandOver and Policy are types of an unnamed namespace, so that each instantiation's
//    thread_locals are the library's own internal symbols, never a weak symbol another module
//    could interpose.
#ifndef WAGEMILL_RUNTIME_DOM_PER_THREAD_H_
#define WAGEMILL_RUNTIME_DOM_PER_THREAD_H_

#include <cstdint>

namespace nexloS {
namespace dom {

enum class ThreadStage : std::uint8_t { kUnborn, kLive, kGone };

// HandOver::AtThreadEnd() noexcept does what the thread leaves behind.
template <class HandOver>
class ThreadEnd {
 public:
  static ThreadStage Stage() noexcept { return t_stage; }
  // From kUnborn to kLive: registers the hand-over for this thread.
  __attribute__((noinline)) static void Arm() noexcept {
    (void)&t_owner;  // odr-use: registers the owner's destructor for this thread
    t_stage = ThreadStage::kLive;
  }

 private:
  struct Owner {
    ~Owner() {
      t_stage = ThreadStage::kGone;
      HandOver::AtThreadEnd();
    }
  };
  static thread_local Owner t_owner;
  __attribute__((tls_model("initial-exec"))) static thread_local ThreadStage t_stage;
};

template <class HandOver>
thread_local typename ThreadEnd<HandOver>::Owner ThreadEnd<HandOver>::t_owner;
template <class HandOver>
__attribute__((tls_model("initial-exec"))) thread_local ThreadStage ThreadEnd<HandOver>::t_stage =
    ThreadStage::kUnborn;

// Policy::Make() gives a new T (null, or an exception, when it cannot: the next use tries
// again); Policy::HandOver(T*) noexcept takes what the thread leaves at its end.
template <class T, class Policy>
class PerThread {
 public:
  // The thread's object, or null when it is not made yet or has gone.
  static T* Peek() noexcept { return t_object; }
  // The thread's object, made on first use; null once it has gone or when Make gives null.
  static T* Get() noexcept(noexcept(Policy::Make())) {
    if (T* object = t_object) return object;
    return Make();
  }
  static bool Gone() noexcept { return End::Stage() == ThreadStage::kGone; }

 private:
  struct Leaving {
    static void AtThreadEnd() noexcept {
      T* object = t_object;
      t_object = nullptr;
      Policy::HandOver(object);
    }
  };
  using End = ThreadEnd<Leaving>;

  __attribute__((noinline)) static T* Make() noexcept(noexcept(Policy::Make())) {
    if (Gone()) return nullptr;
    T* object = Policy::Make();
    if (!object) return nullptr;
    t_object = object;
    End::Arm();
    return object;
  }

  __attribute__((tls_model("initial-exec"))) static thread_local T* t_object;
};

template <class T, class Policy>
__attribute__((tls_model("initial-exec"))) thread_local T* PerThread<T, Policy>::t_object = nullptr;

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_PER_THREAD_H_
