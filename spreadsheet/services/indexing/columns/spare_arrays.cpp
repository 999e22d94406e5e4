#include "spreadsheet/services/indexing/columns/spare_arrays.h"

#include <atomic>
#include <mutex>
#include <tuple>
#include <utility>

#include "platform/memory.h"

namespace tablarium::spare_arrays {
namespace {

// Smaller arrays are not worth keeping: the allocator keeps such memory itself.
constexpr std::size_t kLargeBytes = std::size_t{4} << 20;
// Of each type: about as many as builds let go of while the next ones start.
constexpr std::size_t kKept = 4;

thread_local bool keeping = false;
std::atomic<int> gatherings{0};

template <class Vector>
using List = std::vector<Vector>;

class Store {
 public:
  template <class Vector>
  void give(Vector& v) noexcept {
    if (v.capacity() * sizeof(typename Vector::value_type) < kLargeBytes) return;
    std::lock_guard<std::mutex> hold(lock_);
    List<Vector>& kept = std::get<List<Vector>>(lists_);
    if (kept.size() >= kKept) return;
    try {
      kept.reserve(kKept);
    } catch (...) {
      return;
    }
    v.clear();
    kept.push_back(std::move(v));
  }

  template <class Vector>
  bool take(Vector& v, std::size_t count) {
    std::lock_guard<std::mutex> hold(lock_);
    List<Vector>& kept = std::get<List<Vector>>(lists_);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->capacity() < count) continue;
      v = std::move(*it);
      kept.erase(it);
      return true;
    }
    return false;
  }

  void drop() noexcept {
    Lists gone;
    std::lock_guard<std::mutex> hold(lock_);
    // Freed once the lock is let go: hundreds of megabytes take a while.
    std::swap(gone, lists_);
  }

  std::size_t bytes() noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    std::size_t n = 0;
    std::apply(
        [&n](const auto&... lists) {
          (
              [&n](const auto& list) {
                for (const auto& v : list)
                  n += v.capacity() * sizeof(typename std::decay_t<decltype(v)>::value_type);
              }(lists),
              ...);
        },
        lists_);
    return n;
  }

 private:
  using Lists = std::tuple<List<std::vector<double>>, List<std::vector<std::uint8_t>>,
                           List<std::vector<std::uint32_t>>>;
  std::mutex lock_;
  Lists lists_;
};

Store& store() {
  // Never destroyed: an index build on a detached thread may still give back or drop arrays
  // while the process exits.
  static Store* const kept = new Store;
  return *kept;
}

}  // namespace

Gathering::Gathering() noexcept {
  ++gatherings;
}

Gathering::~Gathering() {
  if (--gatherings == 0) drop();
}

Keeping::Keeping(bool keep) noexcept : before_(keeping) {
  keeping = keep;
}

Keeping::~Keeping() {
  keeping = before_;
}

template <class Vector>
void give(Vector& v) noexcept {
  if (keeping && gatherings.load() > 0) store().give(v);
}

template <class Vector>
void reserve(Vector& v, std::size_t count) {
  if (count * sizeof(typename Vector::value_type) >= kLargeBytes && store().take(v, count)) return;
  platform::reserveLargePages(v, count);
}

void drop() noexcept {
  store().drop();
}

std::size_t bytes() noexcept {
  return store().bytes();
}

template void give(std::vector<double>&) noexcept;
template void give(std::vector<std::uint8_t>&) noexcept;
template void give(std::vector<std::uint32_t>&) noexcept;
template void reserve(std::vector<double>&, std::size_t);
template void reserve(std::vector<std::uint8_t>&, std::size_t);
template void reserve(std::vector<std::uint32_t>&, std::size_t);

}  // namespace tablarium::spare_arrays
