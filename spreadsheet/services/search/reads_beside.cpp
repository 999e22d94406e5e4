// Pieces of one read shared by the calling thread and helpers from the shared task pool.
#include "spreadsheet/services/search/reads_beside.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sync.h"
#include "platform/task_pool.h"

namespace tablarium {
namespace {

using Clock = std::chrono::steady_clock;

// How long a crew's helper waits for the walk's next read before going back to the pool: longer
// than the gap between two blocks (a release and a new hold of the lock), short enough that a
// walk paused between blocks does not keep the pool's threads.
constexpr auto kCrewSpin = std::chrono::microseconds(300);
// How long the caller spins for the pieces others still read before it sleeps: about a piece.
constexpr auto kWaitSpin = std::chrono::microseconds(40);

// One step of a spin: the core's spin hint, then the core is offered to other runnable threads
// (the machine may be shared).
void relax() {
#if defined(__x86_64__) || defined(__i386__)
  for (int i = 0; i < 8; ++i) __builtin_ia32_pause();
#endif
  std::this_thread::yield();
}

// How long a piece of each column of a row took lately, learnt over a walk's reads: a row's
// pieces are taken longest first, so the last pieces a read waits for are short ones.
class ColumnCosts {
 public:
  // The order to take the pieces of a row of `width` in, or empty for their own order (nothing
  // learnt yet).
  std::vector<std::uint32_t> order(std::size_t width) {
    if (width != width_) {
      width_ = width;
      nanos_ = std::make_unique<std::atomic<std::uint64_t>[]>(width);
      return {};
    }
    std::vector<std::uint32_t> order(width);
    for (std::size_t k = 0; k < width; ++k) order[k] = static_cast<std::uint32_t>(k);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return nanos_[a].load(std::memory_order_relaxed) > nanos_[b].load(std::memory_order_relaxed);
    });
    return order;
  }
  // Where a read's pieces note their times (width slots); valid until the next order() call.
  std::atomic<std::uint64_t>* slots() { return nanos_.get(); }

 private:
  std::size_t width_ = 0;
  std::unique_ptr<std::atomic<std::uint64_t>[]> nanos_;
};

// Pieces of work, `width` to a row of pieces, shared by a calling thread and the pool's threads
// it asks to help: each thread takes the next piece until none is left or, once the deadline
// passed, until a row of pieces is complete. A helper that starts after the last piece was
// taken does nothing, and the caller does not wait for it.
class PiecesBeside {
 public:
  PiecesBeside(std::size_t count, std::size_t width, std::optional<Clock::time_point> deadline,
               const std::function<void(std::size_t)>& piece)
      : count_(count), width_(width), deadline_(deadline), piece_(&piece) {}
  // The pieces of each whole row are taken in `order` (positions in the row), and each piece's
  // time is noted in costs[position] (an average of the last few).
  void takeInOrder(std::vector<std::uint32_t> order, std::atomic<std::uint64_t>* costs) {
    order_ = std::move(order);
    costs_ = costs;
  }

  // Helpers asked for by the helpers: a wake costs the thread that asks, so the caller asks
  // for one and each helper that finds pieces left asks for up to two more.
  void askHelpers(std::size_t most) { helpersLeft_.store(most); }
  static void help(platform::TaskPool& pool, const std::shared_ptr<PiecesBeside>& run,
                   std::size_t asks) {
    for (std::size_t k = 0; k < asks; ++k) {
      if (run->allTaken()) return;
      std::size_t left = run->helpersLeft_.load();
      do {
        if (left == 0) return;
      } while (!run->helpersLeft_.compare_exchange_weak(left, left - 1));
      try {
        pool.submit([&pool, run] {
          help(pool, run, 2);
          run->take();
        });
      } catch (...) {
        return;  // no thread or no memory for a helper: the threads asked read the pieces
      }
    }
  }

  bool allTaken() const { return taken(next_.load()); }

  void take() noexcept {
    std::size_t n = 0;
    while (claim(n)) {
      if (!failed_.load()) {
        try {
          runPiece(n);
        } catch (...) {
          std::lock_guard hold(lock_);
          if (!error_) error_ = std::current_exception();
          failed_.store(true);
        }
      }
      const std::size_t done = done_.fetch_add(1) + 1;
      const std::size_t next = next_.load();
      if (taken(next) && done == claimed(next)) {
        std::lock_guard hold(lock_);
        allDone_.notify_all();
      }
    }
  }
  // After take() returned on the calling thread: waits for the pieces others took, then gives
  // how many were read (a whole number of rows of pieces unless all were), or rethrows the first
  // exception a piece threw.
  std::size_t waitForAll() {
    const std::size_t read = claimed(next_.load());
    // The others' last pieces are short: spinning spares the sleep and the wake-up.
    for (const auto until = Clock::now() + kWaitSpin;
         done_.load() != read && Clock::now() < until;) {
      relax();
    }
    if (done_.load() != read) {
      std::unique_lock hold(lock_);
      allDone_.wait(hold, [&] { return done_.load() == read; });
    }
    if (failed_.load()) {
      std::lock_guard hold(lock_);
      std::rethrow_exception(error_);
    }
    return read;
  }

 private:
  static constexpr std::size_t kStopped = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
  bool taken(std::size_t next) const { return (next & kStopped) != 0 || next >= count_; }
  std::size_t claimed(std::size_t next) const { return next & ~kStopped; }
  // Runs the piece taken `n`-th, noting its time.
  void runPiece(std::size_t n) {
    const std::size_t position = n % width_;
    const std::size_t rowStart = n - position;
    // A short last row keeps its own order.
    const bool reordered = !order_.empty() && rowStart + width_ <= count_;
    const std::size_t k = reordered ? order_[position] : position;
    if (costs_ == nullptr) {
      (*piece_)(rowStart + k);
      return;
    }
    const auto started = Clock::now();
    (*piece_)(rowStart + k);
    const auto took = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count());
    // Pieces of one position may note at once: one note may be lost, which an average allows.
    std::atomic<std::uint64_t>& cost = costs_[k];
    const std::uint64_t before = cost.load(std::memory_order_relaxed);
    cost.store(before == 0 ? took : (before * 3 + took) / 4, std::memory_order_relaxed);
  }
  bool claim(std::size_t& piece) {
    std::size_t next = next_.load();
    for (;;) {
      if (taken(next)) return false;
      const bool stop = next % width_ == 0 && next > 0 && deadline_ && Clock::now() >= *deadline_;
      if (next_.compare_exchange_weak(next, stop ? next | kStopped : next + 1)) {
        piece = next;
        return !stop;
      }
    }
  }

  const std::size_t count_;
  const std::size_t width_;
  const std::optional<Clock::time_point> deadline_;
  // Called only for a piece taken, so only while the caller waits.
  const std::function<void(std::size_t)>* piece_;
  std::vector<std::uint32_t> order_;
  std::atomic<std::uint64_t>* costs_ = nullptr;
  std::atomic<std::size_t> next_{0};  // with kStopped once no more is taken
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> failed_{false};
  std::atomic<std::size_t> helpersLeft_{0};
  platform::Mutex lock_;
  platform::CondVar allDone_;
  std::exception_ptr error_;
};

}  // namespace

struct PieceCrew::State {
  platform::Mutex lock;
  std::shared_ptr<PiecesBeside> job;         // the read in progress or the last one, under lock
  std::atomic<std::uint64_t> generation{0};  // one more for every read
  std::atomic<std::size_t> members{0};       // helpers on the crew or asked for
  std::atomic<std::size_t> wanted{0};        // helpers the read in progress may use
  std::atomic<bool> closing{false};
  ColumnCosts costs;  // the caller's alone

  // As PiecesBeside::help: a helper that starts asks for up to two more, up to `wanted`.
  static void ask(platform::TaskPool& pool, const std::shared_ptr<State>& crew,
                  const PiecesBeside& job, std::size_t asks) {
    for (std::size_t k = 0; k < asks; ++k) {
      if (job.allTaken()) return;
      std::size_t m = crew->members.load();
      do {
        if (m >= crew->wanted.load()) return;
      } while (!crew->members.compare_exchange_weak(m, m + 1));
      try {
        pool.submit([&pool, crew] { serve(pool, crew); });
      } catch (...) {
        crew->members.fetch_sub(1);
        return;  // no thread or no memory for a helper: the threads asked read the pieces
      }
    }
  }

  // A helper's life on the crew: each new read is taken up at once; with none for a while, or
  // the crew closing, the helper goes back to the pool.
  static void serve(platform::TaskPool& pool, const std::shared_ptr<State>& crew) {
    std::uint64_t seen = 0;
    bool first = true;
    for (auto idleUntil = Clock::now() + kCrewSpin;;) {
      const std::uint64_t now = crew->generation.load();
      if (now != seen) {
        seen = now;
        std::shared_ptr<PiecesBeside> job;
        {
          std::lock_guard hold(crew->lock);
          job = crew->job;
        }
        if (first) ask(pool, crew, *job, 2);
        first = false;
        job->take();
        idleUntil = Clock::now() + kCrewSpin;
        continue;
      }
      if (crew->closing.load() || Clock::now() >= idleUntil) break;
      relax();
    }
    crew->members.fetch_sub(1);
  }
};

PieceCrew::PieceCrew() : state_(std::make_shared<State>()) {}

PieceCrew::~PieceCrew() {
  state_->closing.store(true);
}

std::size_t readPiecesBeside(platform::TaskPool& pool, std::size_t count, std::size_t width,
                             std::size_t helpers, std::optional<Clock::time_point> deadline,
                             const std::function<void(std::size_t)>& piece, PieceCrew* crew) {
  const auto run = std::make_shared<PiecesBeside>(count, width, deadline, piece);
  const std::size_t wanted = std::min(helpers, count - 1);
  // With two cores or fewer, no core is left over: a helper spinning between reads would take
  // the one the grid's reads and the edits need.
  if (pool.threadCount() <= 2) crew = nullptr;
  if (crew == nullptr) {
    run->askHelpers(wanted);
    PiecesBeside::help(pool, run, 1);
  } else {
    const std::shared_ptr<PieceCrew::State>& state = crew->state_;
    std::vector<std::uint32_t> order = state->costs.order(width);
    run->takeInOrder(std::move(order), state->costs.slots());
    state->wanted.store(wanted);
    {
      std::lock_guard hold(state->lock);
      state->job = run;
    }
    state->generation.fetch_add(1);
    PieceCrew::State::ask(pool, state, *run, 1);
  }
  run->take();
  return run->waitForAll();
}

}  // namespace tablarium
