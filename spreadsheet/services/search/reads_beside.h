#pragma once
// Pieces of one read shared by the calling thread and helpers from the shared task pool.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace tablarium {

namespace platform {
class TaskPool;
}

// Helpers kept for one walk in blocks. After a read they spin on the crew for a short while
// instead of going back to the pool, so the walk's next read finds them awake, with no wake-up
// paid by either side. A helper runs pieces only while a readPiecesBeside call on the crew is in
// progress, so the caller's lock, held for that call, covers what helpers read. Used by one
// thread at a time; when the crew is destroyed, its helpers return to the pool.
class PieceCrew {
 public:
  PieceCrew();
  ~PieceCrew();
  PieceCrew(const PieceCrew&) = delete;
  PieceCrew& operator=(const PieceCrew&) = delete;

  struct State;

 private:
  friend std::size_t readPiecesBeside(platform::TaskPool&, std::size_t, std::size_t, std::size_t,
                                      std::optional<std::chrono::steady_clock::time_point>,
                                      const std::function<void(std::size_t)>&, PieceCrew*);
  std::shared_ptr<State> state_;
};

// Runs piece(0..count-1), `width` pieces to a row, on this thread and up to `helpers` threads
// from the pool, taken row by row. Each thread takes the next piece until none are left or, once
// the deadline has passed, until the current row of pieces is complete. Returns when every piece
// taken has run, with the number taken (a whole number of rows unless all were), or rethrows the
// first exception a piece threw. The calling thread takes up no other pool work, and does not
// wait for a helper that starts after the last piece was taken. With `crew`, the crew's helpers
// are used and kept awake for the next call, when the pool has more than two threads, and the
// pieces of each whole row are taken longest first, by the times the crew saw in earlier calls.
std::size_t readPiecesBeside(platform::TaskPool& pool, std::size_t count, std::size_t width,
                             std::size_t helpers,
                             std::optional<std::chrono::steady_clock::time_point> deadline,
                             const std::function<void(std::size_t)>& piece,
                             PieceCrew* crew = nullptr);

}  // namespace tablarium
