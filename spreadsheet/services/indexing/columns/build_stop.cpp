/*
 * Keeps one stop callback per thread, which a scope sets and check() runs, throwing when it
 * returns true.
 */
#include "spreadsheet/services/indexing/columns/build_stop.h"

namespace tablarium {
namespace {

thread_local const std::function<bool()>* currentStop = nullptr;

}  // namespace

BuildStop::Scope::Scope(const std::function<bool()>* stop) noexcept : previous_(currentStop) {
  currentStop = stop;
}

BuildStop::Scope::~Scope() {
  // Restored, not cleared: an outer scope's stop applies again after a nested one.
  currentStop = previous_;
}

const std::function<bool()>* BuildStop::current() noexcept {
  return currentStop;
}

void BuildStop::check() {
  const std::function<bool()>* stop = currentStop;
  if (stop != nullptr && *stop && (*stop)()) throw IndexBuildStopped();
}

}  // namespace tablarium
