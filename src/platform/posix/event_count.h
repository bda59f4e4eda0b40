// A sleep until something changes, that no wake-up can pass by: the one wait of the read-ahead,
// for its workers and for the pass alike.
//
// The waiter takes the count (prepare), then checks what it waits for, and sleeps only while
// the count is still the one it took (wait). Whoever makes it come true does that first, then
// moves the count on and wakes every sleeper (notify). So a check that came too early to see
// the change came before the count moved: the sleep that follows it either finds the count
// moved already or is woken by the wake, which comes after the move. Each side's two steps
// must stay in that order; swapped, a change can come between them unseen and the waiter
// sleeps for ever.
#pragma once

#include <atomic>
#include <cstdint>

namespace dovrin::platform {

class EventCount {
 public:
  // Where a test can act, between the steps of each side: before and after the waiter takes
  // the count, before it sleeps; before the count moves, between the move and the wake, after
  // the wake.
  enum class Point : unsigned char { Preparing, Prepared, Waiting, Notifying, Moved, Notified };
  using Hook = void (*)(void* context, Point point);

  // The sleep and the wake themselves: the system's futex, or what a test puts in its place.
  // `sleep` returns at once when `*word` is no longer `seen`, and otherwise once woken (or
  // spuriously: the waiter looks again either way).
  struct Futex {
    void (*sleep)(std::atomic<std::uint32_t>* word, std::uint32_t seen);
    void (*wakeAll)(std::atomic<std::uint32_t>* word);
  };
  static const Futex kSystemFutex;

  // The count to wait on: taken before the check of what is waited for.
  std::uint32_t prepare() {
    at(Point::Preparing);
    const std::uint32_t seen = count_.load();
    at(Point::Prepared);
    return seen;
  }

  // Sleeps while the count is still `prepared`.
  void wait(std::uint32_t prepared) {
    at(Point::Waiting);
    sleepers_.fetch_add(1);
    futex().sleep(&count_, prepared);
    sleepers_.fetch_sub(1);
  }

  // Moves the count on, then wakes every sleeper: called after the change it tells of. Cheap
  // where nobody sleeps: the count moves (a waiter between its prepare and its sleep sees it
  // then), the system is not called. A sleeper counts itself before its sleep looks at the
  // count, so either this sees it, or its sleep sees the count moved.
  void notify() {
    at(Point::Notifying);
    count_.fetch_add(1);
    at(Point::Moved);
    if (sleepers_.load() != 0) futex().wakeAll(&count_);
    at(Point::Notified);
  }

  // ---- Test hooks ----
  void setHook(Hook hook, void* context) {
    hook_ = hook;
    context_ = context;
  }
  void setFutex(const Futex* futex) { futex_ = futex; }
  std::uint32_t count() const { return count_.load(); }

 private:
  const Futex& futex() const { return futex_ != nullptr ? *futex_ : kSystemFutex; }
  void at(Point point) {
    if (hook_ != nullptr) [[unlikely]]
      hook_(context_, point);
  }

  std::atomic<std::uint32_t> count_{0};
  std::atomic<std::uint32_t> sleepers_{0};
  Hook hook_ = nullptr;
  void* context_ = nullptr;
  const Futex* futex_ = nullptr;  // the system's: zero, so a table of these needs no start-up
};

}  // namespace dovrin::platform
