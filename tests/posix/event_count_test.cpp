// The one wait of the read-ahead, under every interleaving of its two sides: a waiter that
// takes the count, checks, and sleeps; a notifier that makes the change, moves the count and
// wakes. Each side runs on a thread of its own, one step at a time in the order a schedule
// gives, the steps ending at the event count's hooks; the futex is a stand-in that knows
// whether a sleeper is left with no wake to come. Every schedule is tried, for the event count
// alone with each side's two steps in either order, and for the read-ahead's own waits: a
// worker whose window is full against a stop and against the pass moving on, and the pass
// waiting for a read against the worker that makes it.
#include "platform/posix/event_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/read_ahead.h"
#include "support/test_support.h"

namespace dovrin::platform {
namespace {

enum Side : int { kWaiter = 0, kNotifier = 1 };

// Every order of `waiterSteps` steps of the waiter and `notifierSteps` of the notifier.
std::vector<std::vector<Side>> everySchedule(int waiterSteps, int notifierSteps) {
  std::vector<std::vector<Side>> schedules;
  std::vector<Side> schedule;
  auto extend = [&](auto& self, int waiter, int notifier) -> void {
    if (waiter == 0 && notifier == 0) {
      schedules.push_back(schedule);
      return;
    }
    for (const Side side : {kWaiter, kNotifier}) {
      int& left = side == kWaiter ? waiter : notifier;
      if (left == 0) continue;
      --left;
      schedule.push_back(side);
      self(self, waiter, notifier);
      schedule.pop_back();
      ++left;
    }
  };
  extend(extend, waiterSteps, notifierSteps);
  return schedules;
}

std::string describe(const std::vector<Side>& schedule) {
  std::string text;
  for (const Side side : schedule) text += side == kWaiter ? 'W' : 'N';
  return text;
}

// Runs the steps of two threads in the order of a schedule. A side's step ends where it
// yields: at each hook, and once as it begins. Past the schedule's end, and for a side that
// has finished or sleeps, nothing is held back. The futex stand-in sleeps the waiter, under
// the same lock, only while the word is still what it saw, as the kernel's does.
class Interleaving {
 public:
  explicit Interleaving(std::vector<Side> schedule) : schedule_(std::move(schedule)) {}

  // The hooks of each side call this; so does each side as it begins. Before the waiter's
  // round under test begins, the waiter runs free and the notifier waits.
  void yield(Side side) {
    std::unique_lock lock(mutex_);
    begun_[side] = true;
    changed_.notify_all();
    if (!inRound_) {
      if (side == kWaiter) return;
      changed_.wait(lock, [this] { return inRound_; });
    }
    if (holding_[side]) {
      holding_[side] = false;
      ++cursor_;
    }
    for (;;) {
      skipUnrunnable();
      if (cursor_ >= schedule_.size() || schedule_[cursor_] == side) break;
      changed_.wait(lock);
    }
    holding_[side] = cursor_ < schedule_.size();
    changed_.notify_all();
  }

  // The waiter's round under test begins at its next yield.
  void beginRound() {
    std::lock_guard lock(mutex_);
    inRound_ = true;
    changed_.notify_all();
  }
  // The waiter has seen what it waited for, and goes on: a sleep after this is another wait's.
  void endRound() {
    std::lock_guard lock(mutex_);
    roundOver_ = true;
    changed_.notify_all();
  }
  // Waits until the side has made its first yield.
  void awaitBegun(Side side) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return begun_[side]; });
  }

  // The side has ended: the steps the schedule still gives it are passed over.
  void finished(Side side) {
    std::lock_guard lock(mutex_);
    if (holding_[side]) {
      holding_[side] = false;
      ++cursor_;
    }
    done_[side] = true;
    if (side == kWaiter) roundOver_ = true;
    changed_.notify_all();
  }

  void sleep(std::atomic<std::uint32_t>* word, std::uint32_t seen) {
    std::unique_lock lock(mutex_);
    if (released_ || word->load() != seen) return;
    asleep_ = true;
    woken_ = false;
    if (holding_[kWaiter]) {
      holding_[kWaiter] = false;
      ++cursor_;
    }
    changed_.notify_all();
    changed_.wait(lock, [this] { return woken_; });
    asleep_ = false;
  }

  void wakeAll() {
    std::lock_guard lock(mutex_);
    if (asleep_) woken_ = true;
    changed_.notify_all();
  }

  // The verdict is in: from now on no sleep in the stand-in lasts, so that the sides can end
  // however wrong the code under test is.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    woken_ = true;
    changed_.notify_all();
  }

  // Once the notifier has ended: whether the waiter sleeps in its round with no wake to come.
  // It is woken then, so that it can end.
  bool lostWakeUp() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return roundOver_ || (asleep_ && !woken_); });
    const bool lost = !roundOver_;
    if (lost) {
      woken_ = true;
      changed_.notify_all();
    }
    return lost;
  }

 private:
  void skipUnrunnable() {
    while (cursor_ < schedule_.size() &&
           (done_[schedule_[cursor_]] || (schedule_[cursor_] == kWaiter && asleep_))) {
      ++cursor_;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::vector<Side> schedule_;
  std::size_t cursor_ = 0;
  bool holding_[2] = {false, false};
  bool done_[2] = {false, false};
  bool begun_[2] = {false, false};
  bool inRound_ = false;
  bool roundOver_ = false;
  bool asleep_ = false;
  bool woken_ = false;
  bool released_ = false;
};

// The stand-in futex and the hooks, for the Interleaving of the test under way.
Interleaving* gInterleaving = nullptr;

void fakeSleep(std::atomic<std::uint32_t>* word, std::uint32_t seen) {
  gInterleaving->sleep(word, seen);
}
void fakeWakeAll(std::atomic<std::uint32_t>*) {
  gInterleaving->wakeAll();
}
constexpr EventCount::Futex kFakeFutex = {fakeSleep, fakeWakeAll};

Side sideOf(EventCount::Point point) {
  switch (point) {
    case EventCount::Point::Preparing:
    case EventCount::Point::Prepared:
    case EventCount::Point::Waiting:
      return kWaiter;
    case EventCount::Point::Notifying:
    case EventCount::Point::Moved:
    case EventCount::Point::Notified:
      return kNotifier;
  }
  return kWaiter;
}

void yieldAt(void*, EventCount::Point point) {
  gInterleaving->yield(sideOf(point));
}

// ---- The event count alone ----------------------------------------------------------------

enum class Order { Right, Swapped };

struct Sides {
  Order waiter;    // Right: take the count, then check; Swapped: check, then take the count
  Order notifier;  // Right: change, then notify; Swapped: notify, then change
  bool canLose;
};

// Whether any schedule leaves the waiter asleep with the change made.
bool anyScheduleLoses(const Sides& sides, std::string* losing) {
  // The waiter: begin, take, check, sleep (the check before the take when swapped); the
  // notifier: begin, change, move, wake (the change last when swapped).
  for (const std::vector<Side>& schedule : everySchedule(4, 4)) {
    EventCount event;
    std::atomic<bool> changed{false};
    Interleaving interleaving(schedule);
    gInterleaving = &interleaving;
    event.setFutex(&kFakeFutex);
    event.setHook(yieldAt, nullptr);
    interleaving.beginRound();
    std::thread waiter([&] {
      interleaving.yield(kWaiter);
      for (;;) {
        if (sides.waiter == Order::Swapped && changed.load()) break;
        const std::uint32_t seen = event.prepare();
        if (sides.waiter == Order::Right && changed.load()) break;
        event.wait(seen);
        if (changed.load()) break;
      }
      interleaving.finished(kWaiter);
    });
    std::thread notifier([&] {
      interleaving.yield(kNotifier);
      if (sides.notifier == Order::Right) changed.store(true);
      event.notify();
      if (sides.notifier == Order::Swapped) changed.store(true);
      interleaving.finished(kNotifier);
    });
    notifier.join();
    const bool lost = interleaving.lostWakeUp();
    interleaving.release();
    waiter.join();
    gInterleaving = nullptr;
    if (lost) {
      *losing = describe(schedule);
      return true;
    }
  }
  return false;
}

TEST(EventCount, NoScheduleLosesAWakeUpWhileEachSideKeepsItsOrder) {
  const Sides cases[] = {
      {Order::Right, Order::Right, false},
      // Each swap lets the change come unseen between a side's two steps: the test sees it.
      {Order::Swapped, Order::Right, true},
      {Order::Right, Order::Swapped, true},
      {Order::Swapped, Order::Swapped, true},
  };
  for (const Sides& sides : cases) {
    std::string losing;
    const bool lost = anyScheduleLoses(sides, &losing);
    EXPECT_EQ(lost, sides.canLose)
        << "waiter "
        << (sides.waiter == Order::Right ? "takes the count, then checks" : "checks first")
        << ", notifier "
        << (sides.notifier == Order::Right ? "changes, then notifies" : "notifies first")
        << (lost ? ", lost under " + losing : "");
  }
}

// ---- The read-ahead's waits ---------------------------------------------------------------

// The workers form a path of their own test folder: each read finds a file, or fails at once.
test::TempDir* gFolder = nullptr;
Interleaving* gFormYield = nullptr;  // the worker yields as it begins each read, when set
Interleaving* gRoundEnds = nullptr;  // a read past the full window ends the worker's round
std::atomic<int> gLastFormed{-1};    // the index of the last name formed

int formInFolder(const char* name, char* path) {
  if (gFormYield != nullptr) gFormYield->yield(kNotifier);
  if (std::strncmp(name, "absent", 6) == 0) {
    const int index = std::atoi(name + 6);
    gLastFormed.store(index);
    if (gRoundEnds != nullptr && index >= 16) gRoundEnds->endRound();
  }
  const std::string full = *gFolder / name;
  if (full.size() >= kFullPathSize) return 0;
  full.copy(path, full.size());
  path[full.size()] = '\0';
  return 1;
}

// The round under test begins as the worker takes the count once it has read the whole window:
// its look then finds the window full.
struct WorkerRound {
  Interleaving* interleaving;
  bool begun = false;
};

void yieldInWorker(void* context, EventCount::Point point) {
  auto& round = *static_cast<WorkerRound*>(context);
  if (point == EventCount::Point::Preparing && !round.begun && gLastFormed.load() == 15) {
    round.begun = true;
    round.interleaving->beginRound();
  }
  round.interleaving->yield(sideOf(point));
}

void workerEnded(void* context) {
  static_cast<Interleaving*>(context)->finished(kWaiter);
}

enum class Notice { Stop, PassMovesOn };

// One worker, a window of 16 names among 64: once it has read the window it finds it full, and
// sleeps until the pass has come half a window further (its eighth name), or a stop.
TEST(ReadAheadWait, AWorkerWhoseWindowIsFullWakesForAStopAndForThePassUnderEverySchedule) {
  test::TempDir folder;
  gFolder = &folder;
  std::vector<std::string> names;
  for (int i = 0; i < 64; ++i) names.push_back("absent" + std::to_string(i));
  std::vector<const char*> pointers;
  for (const std::string& name : names) pointers.push_back(name.c_str());
  for (const Notice notice : {Notice::Stop, Notice::PassMovesOn}) {
    // The worker: take the count, check, sleep; the notifier: change, move, wake, end.
    for (const std::vector<Side>& schedule : everySchedule(3, 4)) {
      SCOPED_TRACE((notice == Notice::Stop ? "a stop, " : "the pass moves on, ") +
                   describe(schedule));
      const auto readAhead = std::make_unique<ReadAhead>();
      Interleaving interleaving(schedule);
      gInterleaving = &interleaving;
      WorkerRound round{&interleaving};
      gRoundEnds = &interleaving;
      gLastFormed.store(-1);
      readAhead->workersEvent().setFutex(&kFakeFutex);
      readAhead->workersEvent().setHook(yieldInWorker, &round);
      readAhead->setEndHook(workerEnded, &interleaving);
      ASSERT_TRUE(readAhead->startNames(static_cast<int>(pointers.size()), pointers.data(),
                                        formInFolder, 16, 1));
      // The notifier begins with the worker's round under test.
      std::thread notifier([&] {
        interleaving.yield(kNotifier);
        if (notice == Notice::Stop) {
          readAhead->requestStop();
        } else {
          readAhead->reachedName(8);
        }
        interleaving.finished(kNotifier);
      });
      notifier.join();
      EXPECT_FALSE(interleaving.lostWakeUp()) << "the worker slept through the notice";
      interleaving.release();
      readAhead->stop();
      EXPECT_EQ(readAhead->workers(), 0);
      gRoundEnds = nullptr;
      gInterleaving = nullptr;
    }
  }
  gFolder = nullptr;
}

// The pass, at its one name, waits for the read a worker has claimed; the worker reads it,
// marks it done and wakes the pass if it sleeps.
void yieldInPass(void*, EventCount::Point point) {
  gInterleaving->yield(sideOf(point));
}

TEST(ReadAheadWait, ThePassWaitingForAReadIsWokenByItsWorkerUnderEverySchedule) {
  test::TempDir folder;
  gFolder = &folder;
  test::writeFile(folder.path() / "first.rar", test::headerOf(test::row("rar"), 40));
  const char* const names[] = {"first.rar"};
  const std::string firstPath = folder / "first.rar";
  // The pass: begin (and find the read claimed), take the count, check, sleep; the worker:
  // read and mark it done, move, wake, end.
  for (const std::vector<Side>& schedule : everySchedule(4, 4)) {
    SCOPED_TRACE(describe(schedule));
    const auto readAhead = std::make_unique<ReadAhead>();
    Interleaving interleaving(schedule);
    gInterleaving = &interleaving;
    gFormYield = &interleaving;
    readAhead->passEvent(0).setFutex(&kFakeFutex);
    readAhead->passEvent(0).setHook(yieldInPass, nullptr);
    readAhead->setEndHook(
        [](void* context) { static_cast<Interleaving*>(context)->finished(kNotifier); },
        &interleaving);
    interleaving.beginRound();
    ASSERT_TRUE(readAhead->startNames(1, names, formInFolder, ReadAhead::kSlots, 1));
    // The worker has claimed the read when it begins it.
    interleaving.awaitBegun(kNotifier);
    HeaderRead read{};
    bool handed = false;
    std::thread pass([&] {
      readAhead->reachedName(0);
      interleaving.yield(kWaiter);
      handed = readAhead->takeRead(firstPath.c_str(), kReadAheadBytes, &read);
      interleaving.finished(kWaiter);
    });
    // The worker ends after the read; the pass may still wait for it.
    readAhead->join();
    const bool lost = interleaving.lostWakeUp();
    EXPECT_FALSE(lost) << "the pass slept through its read";
    interleaving.release();
    pass.join();
    if (!lost) {
      EXPECT_TRUE(handed);
      EXPECT_EQ(read.result, 1);
      EXPECT_EQ(read.delivered, kReadAheadBytes);
    }
    gFormYield = nullptr;
    readAhead->passEvent(0).setHook(nullptr, nullptr);
    readAhead->passEvent(0).setFutex(nullptr);
    readAhead->stop();
    gInterleaving = nullptr;
  }
  gFolder = nullptr;
}

}  // namespace
}  // namespace dovrin::platform
