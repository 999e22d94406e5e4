#pragma once
// How far a file write is, read from another thread while the write runs: rows handed to the
// file so far of the rows it writes. A writer sets `total` first and `done` after each piece.
#include <atomic>
#include <cstdint>

namespace tablarium {

struct WriteProgress {
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> total{0};  // 0: no write runs
};

}  // namespace tablarium
