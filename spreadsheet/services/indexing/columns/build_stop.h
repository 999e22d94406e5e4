#pragma once
// A column build's way to stop part way: the index manager says, for the threads running a
// column's build, what tells it to stop (a closed table), and the builds look every few thousand
// values (a load and a call, about a microsecond, against the tens of milliseconds such a stretch
// takes) and leave by throwing IndexBuildStopped, which the manager takes as "install nothing".
// The text keys and typo index of a column of 8 million rows take 1-2 s: a close no longer
// waits for them to end.
//
// Per thread: a build that hands parts to the shared pool passes current() on with a Scope.
#include <cstddef>
#include <functional>

#include "spreadsheet/core/exceptions.h"

namespace tablarium {

class IndexBuildStopped : public InvalidOperationException {
 public:
  IndexBuildStopped() : InvalidOperationException("Index build stopped") {}
};

class BuildStop {
 public:
  // Values between two looks.
  static constexpr std::size_t kStride = std::size_t{1} << 14;

  // While alive, `stop` (null or empty: never) is what this thread's builds look at.
  class Scope {
   public:
    explicit Scope(const std::function<bool()>* stop) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    const std::function<bool()>* previous_;
  };

  static const std::function<bool()>* current() noexcept;
  // Throws IndexBuildStopped when the thread's build is told to stop.
  static void check();
  // The same at every kStride-th value `i`.
  static void every(std::size_t i) {
    if ((i & (kStride - 1)) == 0) check();
  }
};

}  // namespace tablarium
