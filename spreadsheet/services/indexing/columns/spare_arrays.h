#pragma once
// Large arrays that a batch of column builds lets go of, kept for its next copies: a fresh array
// of tens of megabytes is faulted in and cleared by the system page by page, which costs such a
// batch more than filling the array. Arrays are kept only while a Gathering lives (copies are
// still to be taken) and a Keeping with `keep` lives on the thread that lets them go, a few of
// each type at most; all go back when the last Gathering goes, and at drop().
//
// Threads: every function may be called from any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tablarium::spare_arrays {

class Gathering {
 public:
  Gathering() noexcept;
  ~Gathering();
  Gathering(const Gathering&) = delete;
  Gathering& operator=(const Gathering&) = delete;
};

class Keeping {
 public:
  explicit Keeping(bool keep) noexcept;
  ~Keeping();
  Keeping(const Keeping&) = delete;
  Keeping& operator=(const Keeping&) = delete;

 private:
  bool before_;
};

// `v` emptied into the spares when they are gathered, this thread keeps them and `v` is large;
// left as it is otherwise. For vectors of double, std::uint8_t and std::uint32_t.
template <class Vector>
void give(Vector& v) noexcept;

// Room for `count` elements in `v` (empty), from a spare large enough where there is one, else
// newly reserved and advised for large pages.
template <class Vector>
void reserve(Vector& v, std::size_t count);

// Hands every kept array back.
void drop() noexcept;
// What is kept now, in bytes.
std::size_t bytes() noexcept;

}  // namespace tablarium::spare_arrays
