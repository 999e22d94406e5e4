/*
 * Keeps the one set of host callbacks the table logic calls through, inert until TableHost_Set
 * replaces it whole.
 */
#include "frontend/table/model/table_control.h"

#include <chrono>

namespace {

uint32_t SteadyTick() {
  using namespace std::chrono;
  // Keeps the low 32 bits, so the tick wraps after about 49.7 days; unsigned differences stay
  // right across one wrap.
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
void NoMessage(TableControl*, const wchar_t*, const wchar_t*, MessageKind) {}
void NoInvalidate(TableControl*) {}
void NoPost(unsigned, uintptr_t, intptr_t) {}
void NoSize(TableControl*, float* width, float* height) {
  *width = 0;
  *height = 0;
}
void NoAutoFit(TableControl*) {}
uintptr_t NoSetTimer(TableControl*, unsigned id, unsigned) {
  // Returning 0 would report a timer that could not start.
  return id;
}
void NoKillTimer(TableControl*, unsigned) {}
void NoPaint(TableControl*) {}
void NoWake(TableControl*) {}

// Until the window part installs its own: a host that shows and posts nothing.
TableHost g_host{SteadyTick, NoMessage,   NoInvalidate, NoPost,  NoSize, NoAutoFit,
                 NoSetTimer, NoKillTimer, nullptr,      NoPaint, NoWake};

}  // namespace

void TableHost_Set(const TableHost& host) {
  // Overwrites in place, so references already taken from TableHost_Get see the new callbacks.
  g_host = host;
}

const TableHost& TableHost_Get() {
  return g_host;
}
