#pragma once
// Runs fn(0) .. fn(count - 1) on the calling thread and on the pool's workers, and returns when
// all have run. Items are claimed from one shared counter, so the caller works through every
// item no worker has taken and then waits only for items already running elsewhere. It never
// runs an unrelated queued task while it waits: a search may therefore call this while it holds
// its index's reader lock, from inside a pool task, on a pool of one worker, without deadlock.
// Workers that start after the items are gone find the counter spent and return at once.
// The first exception of an item is rethrown here; items not yet started are then skipped.
#include <cstddef>
#include <functional>

#include "platform/task_pool.h"

namespace tablarium::hmt {

void runClaimed(platform::TaskPool* pool, std::size_t count,
                const std::function<void(std::size_t)>& fn);

}  // namespace tablarium::hmt
