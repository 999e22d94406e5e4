#pragma once
// One object of type T per thread, for scratch buffers a call site keeps between calls: use it
// instead of a `thread_local` object whose type has a destructor.
// Why: the Windows build emulates thread-local storage, and when a thread ends that storage is
// freed before the destructors of the thread's `thread_local` objects run, so those destructors
// run on freed memory (a heap corruption that shows as a crash in free() long after). Here each
// object lives in a heap block of its own held by a thread key, whose destructor is handed the
// object itself and touches no thread-local storage.
// The object is made on a thread's first call and destroyed once, when that thread ends; the
// main thread's is left to the end of the process. Tag tells apart call sites keeping the same
// type, which must not share one object. Each call costs one key look-up, as an emulated
// `thread_local` does.
#include <pthread.h>

#include <system_error>

namespace tablarium::platform {

template <typename T, typename Tag = T>
T& threadScratch() {
  static const pthread_key_t key = [] {
    pthread_key_t made;
    const int error =
        pthread_key_create(&made, [](void* object) { delete static_cast<T*>(object); });
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_key_create");
    return made;
  }();
  if (void* held = pthread_getspecific(key)) return *static_cast<T*>(held);
  auto* object = new T();
  if (const int error = pthread_setspecific(key, object); error != 0) {
    delete object;
    throw std::system_error(error, std::generic_category(), "pthread_setspecific");
  }
  return *object;
}

}  // namespace tablarium::platform
