/*
 * On Windows, builds the mutex and condition variable on slim locks, each call viewing the
 * object's void* state_ as the system's type; elsewhere it defines nothing.
 */
#include "platform/sync.h"

#ifdef _WIN32

#include <windows.h>

namespace tablarium::platform {
namespace {

// The casts below use a void* as storage, so a larger system type would overrun it.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

PSRWLOCK srw(void*& state) noexcept {
  return reinterpret_cast<PSRWLOCK>(&state);
}

PCONDITION_VARIABLE condition(void*& state) noexcept {
  return reinterpret_cast<PCONDITION_VARIABLE>(&state);
}

}  // namespace

void Mutex::lock() noexcept {
  ::AcquireSRWLockExclusive(srw(state_));
}

void Mutex::unlock() noexcept {
  ::ReleaseSRWLockExclusive(srw(state_));
}

bool Mutex::try_lock() noexcept {
  return ::TryAcquireSRWLockExclusive(srw(state_)) != 0;
}

// The caller must hold the lock exclusively, which the final 0 tells the system; it is released
// during the sleep and held again on return.
void CondVar::wait(std::unique_lock<Mutex>& lock) noexcept {
  // Without a timeout the wait ends only when woken (or spuriously, which callers allow for).
  ::SleepConditionVariableSRW(condition(state_), srw(lock.mutex()->state_), INFINITE, 0);
}

void CondVar::notify_one() noexcept {
  ::WakeConditionVariable(condition(state_));
}

void CondVar::notify_all() noexcept {
  ::WakeAllConditionVariable(condition(state_));
}

}  // namespace tablarium::platform

#endif
