/*
 * Drives the input layer from raw events to what listeners and hotkey callbacks observe. Key names
 * and modifier texts come first, then the hotkey table alone, then an input context that joins
 * hotkeys, listeners, dragging, buffering and statistics. The context tests share a fixture whose
 * manual clock decides click gaps and timestamps, and whose recording listener appends to one log.
 * Comparing that whole log checks which notifications arrived and also their order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "spreadsheet/ui/input/hotkey_handler.h"
#include "spreadsheet/ui/input/input_context.h"
#include "spreadsheet/ui/input/key_code.h"

namespace tablarium::ui::input {
namespace {

using namespace std::chrono_literals;

constexpr KeyModifiers kNone{};
constexpr KeyModifiers kCtrl{.ctrl = true};
constexpr KeyModifiers kCtrlShift{.ctrl = true, .shift = true};

// Codes without a name come back as a cast text holding the number. 108 sits between two named
// numpad keys and 124 just past F12, so a name worked out by range alone would fail here.
TEST(KeyNames, KeyCodesAndModifierTexts) {
  const std::pair<std::int32_t, const char*> keys[] = {
      {0, "None"},
      {8, "Backspace"},
      {27, "Escape"},
      {37, "ArrowLeft"},
      {46, "Delete"},
      {48, "Digit0"},
      {57, "Digit9"},
      {65, "A"},
      {90, "Z"},
      {96, "Numpad0"},
      {105, "Numpad9"},
      {107, "NumpadAdd"},
      {109, "NumpadSubtract"},
      {112, "F1"},
      {123, "F12"},
      {145, "ScrollLock"},
      {192, "Backtick"},
      {222, "Quote"},
      {108, "cast(KeyCode)108"},
      {124, "cast(KeyCode)124"},
      {-1, "cast(KeyCode)-1"},
  };
  for (const auto& [code, name] : keys) EXPECT_EQ(keyCodeName(static_cast<KeyCode>(code)), name);

  EXPECT_EQ(kNone.toString(), "None");
  // The text has a fixed order, Meta, Ctrl, Alt, Shift, whatever the order of the fields.
  EXPECT_EQ((KeyModifiers{true, true, true, true}.toString()), "Meta+Ctrl+Alt+Shift");
  EXPECT_EQ((KeyModifiers{.alt = true, .meta = true}.toString()), "Meta+Alt");
  EXPECT_EQ(keyText(KeyCode::S, kCtrlShift), "Ctrl+Shift+S");
  EXPECT_EQ(keyText(KeyCode::F2, kNone), "F2");
}

// Three entries share the S key: two on Ctrl+S that differ in priority, and one on Ctrl+Shift+S
// that must stay silent throughout.
TEST(HotkeyHandlerTest, PriorityOrderFallsThroughCallbacksThatDecline) {
  HotkeyHandler h;
  std::vector<std::string> calls;
  h.registerHotkey(
      KeyCode::S, kCtrl,
      [&] {
        calls.push_back("p1");
        return true;
      },
      "low", "file", 1);
  h.registerHotkey(
      KeyCode::S, kCtrl,
      [&] {
        // Returning false declines the key, so the handler goes on to the next matching entry.
        calls.push_back("p5");
        return false;
      },
      "high", "file", 5);
  h.registerHotkey(
      KeyCode::S, kCtrlShift,
      [&] {
        calls.push_back("shift");
        return true;
      },
      "", "file");
  // Priority 5 runs first although it was registered second. It declines, then priority 1 accepts,
  // and that makes the whole call return true.
  EXPECT_TRUE(h.handleKey(KeyboardEvent{.key = KeyCode::S, .modifiers = kCtrl}));
  EXPECT_EQ(calls, (std::vector<std::string>{"p5", "p1"}));

  calls.clear();
  EXPECT_FALSE(h.handleKey(KeyboardEvent{.key = KeyCode::S}));  // modifiers must match exactly
  EXPECT_TRUE(calls.empty());

  // Only one of the two Ctrl+S entries is switched off, so the next press goes straight to p1.
  EXPECT_TRUE(h.setHotkeyEnabled(KeyCode::S, kCtrl, false));  // the first, priority 5
  EXPECT_TRUE(h.handleKey(KeyboardEvent{.key = KeyCode::S, .modifiers = kCtrl}));
  EXPECT_EQ(calls, std::vector<std::string>{"p1"});
  // Nothing is registered on Ctrl+Q, and the result says that no entry was changed.
  EXPECT_FALSE(h.setHotkeyEnabled(KeyCode::Q, kCtrl, false));

  // This switch covers the whole handler: p1 is still enabled, yet the key is not taken.
  h.setEnabled(false);
  EXPECT_FALSE(h.handleKey(KeyboardEvent{.key = KeyCode::S, .modifiers = kCtrl}));
}

// A callback that empties the table while its key is being handled.
TEST(HotkeyHandlerTest, CallbackMayChangeTheTable) {
  HotkeyHandler h;
  int later = 0;
  h.registerCtrl(
      KeyCode::N,
      [&] {
        // The table is emptied here while the entry for the same key with priority -1 is still
        // waiting its turn.
        h.clear();
        return false;
      },
      "reset", "");
  h.registerHotkey(
      KeyCode::N, kCtrl, [&] { return ++later > 0; }, "later", "", -1);
  // The later callback still runs and takes the key, so a key press must not walk the live table:
  // entries that matched at the start have to outlast a clear. Only the next press finds nothing.
  EXPECT_TRUE(h.handleKey(KeyboardEvent{.key = KeyCode::N, .modifiers = kCtrl}));
  EXPECT_EQ(later, 1);
  EXPECT_TRUE(h.getHotkeys().empty());
  EXPECT_FALSE(h.handleKey(KeyboardEvent{.key = KeyCode::N, .modifiers = kCtrl}));
}

// An entry given a context fires in that context alone, while one registered without a context
// fires in all those tried here.
TEST(HotkeyHandlerTest, ContextsLimitWhereAHotkeyFires) {
  HotkeyHandler h;
  std::string fired;
  h.registerHotkey(
      KeyCode::Enter, kNone,
      [&] {
        fired = "edit";
        return true;
      },
      "", "", 0, "editing");
  h.registerHotkey(
      KeyCode::F2, kNone,
      [&] {
        fired = "global";
        return true;
      },
      "", "");
  const struct {
    const char* context;
    KeyCode key;
    bool handled;
    const char* fired;
  } cases[] = {
      {"global", KeyCode::Enter, false, ""},    {"editing", KeyCode::Enter, true, "edit"},
      {"other", KeyCode::Enter, false, ""},     {"global", KeyCode::F2, true, "global"},
      {"editing", KeyCode::F2, true, "global"},
  };
  for (const auto& c : cases) {
    // Clearing first means a case that expects no callback compares against an empty text and not
    // against the previous case's result.
    fired.clear();
    h.setContext(c.context);
    EXPECT_EQ(h.handleKey(KeyboardEvent{.key = c.key}), c.handled) << c.context;
    EXPECT_EQ(fired, c.fired) << c.context;
  }
}

TEST(HotkeyHandlerTest, ListingRemovalAndActions) {
  HotkeyHandler h;
  auto yes = [] { return true; };
  h.registerHotkey(KeyCode::A, kNone, yes, "plain", "edit");
  h.registerCtrlShift(KeyCode::A, yes, "both", "edit");
  h.registerAlt(KeyCode::F4, yes, "close", "window");
  // An entry without a callback is still stored: it is listed and counted below, but it can't take
  // a key.
  h.registerHotkey(KeyCode::B, kNone, nullptr, "no callback", "edit", 0, "grid");

  std::vector<std::string> keys;
  for (const auto& info : h.getHotkeyInfo(std::string("edit"))) keys.push_back(info.keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "Ctrl+Shift+A", "B"}));
  EXPECT_EQ(h.getHotkeyInfo().size(), 4u);
  // Both filters must match. Three entries are in "edit", but only B is also in "grid".
  EXPECT_EQ(h.getHotkeys(std::string("edit"), std::string("grid")).size(), 1u);
  // Entries registered without a context are listed under "global", which gives the two on A and
  // the one on F4.
  EXPECT_EQ(h.getHotkeys(std::nullopt, std::string("global")).size(), 3u);
  EXPECT_FALSE(h.handleKey(KeyboardEvent{.key = KeyCode::B}));  // no callback: never fires

  // Removal compares the modifiers too, so plain A survives and is still listed below.
  h.unregister(KeyCode::A, kCtrlShift);
  h.removeCategory("window");
  keys.clear();
  for (const auto& info : h.getHotkeyInfo()) keys.push_back(info.keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "B"}));

  int ran = 0;
  h.registerAction("save", [&] { ++ran; });
  h.clear();  // named actions stay
  EXPECT_TRUE(h.getHotkeys().empty());
  EXPECT_EQ(h.getActionCount(), 1u);
  // An assertion that ends the test is needed here, because the next line calls the result, and an
  // unknown name yields an empty one.
  ASSERT_TRUE(h.getAction("save"));
  h.getAction("save")();
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(h.getAction("missing"));
}

// Records every notification as "<name>:<cell>" (drags as "<name>:<x>,<y>").
class Recorder : public BaseMouseListener, public BaseKeyboardListener {
 public:
  // The log is held by reference, so several recorders can write to one list and show their
  // relative order; the label tells them apart. One priority serves both listener roles.
  Recorder(std::string label, std::vector<std::string>& log, std::int32_t priority = 0)
      : BaseMouseListener(priority),
        BaseKeyboardListener(priority),
        label_(std::move(label)),
        log_(log) {}
  void onClick(MouseEvent& e) override { add("click", e); }
  void onDoubleClick(MouseEvent& e) override { add("doubleclick", e); }
  void onMouseDown(MouseEvent& e) override { add("mousedown", e); }
  void onMouseUp(MouseEvent& e) override { add("mouseup", e); }
  void onWheel(MouseEvent& e) override { add("wheel", e); }
  void onDragStart(const DragInfo& d) override { addDrag("dragstart", d); }
  void onDrag(const DragInfo& d) override { addDrag("drag", d); }
  void onDragEnd(const DragInfo& d) override { addDrag("dragend", d); }
  void onKeyDown(KeyboardEvent& e) override { addKey("keydown", e); }
  void onKeyPress(KeyboardEvent& e) override { addKey("keypress", e); }

  // When set, each mouse or key event is marked as handled after it is logged, which stops it from
  // going further. Drag notifications are const and have no such mark.
  bool handles = false;

 private:
  void add(const char* what, MouseEvent& e) {
    log_.push_back(label_ + what + ":" + e.cell.toString());
    if (handles) e.handled = true;
  }
  void addDrag(const char* what, const DragInfo& d) {
    // A drag line holds the press point and then the current point, as in "drag:0,0->30,12".
    log_.push_back(label_ + what + ":" + std::to_string(d.pressEvent.x) + "," +
                   std::to_string(d.pressEvent.y) + "->" + std::to_string(d.currentEvent.x) + "," +
                   std::to_string(d.currentEvent.y));
  }
  void addKey(const char* what, KeyboardEvent& e) {
    log_.push_back(label_ + what + ":" + keyCodeName(e.key));
    if (handles) e.handled = true;
  }
  std::string label_;
  std::vector<std::string>& log_;
};

// Gives each test a context with one recorder of priority 0 on both the mouse and the keyboard
// side.
class InputContextTest : public testing::Test {
 protected:
  InputContextTest() : clock_(platform::WallTime(1'700'000'000s), platform::MonotonicTime{}) {
    listener = std::make_shared<Recorder>("", log);
    ctx.addMouseListener(listener);
    ctx.addKeyboardListener(listener);
  }
  void mouse(const char* name, const char* cell, std::int32_t x = 0, std::int32_t y = 0) {
    MouseEvent e{.x = x, .y = y, .cell = CellAddress::parse(cell)};
    ctx.handleMouseEvent(name, e);
  }
  // Returns the event as the context left it, so a test can look at its handled flag.
  KeyboardEvent key(const char* name, KeyCode k, KeyModifiers mods = {}) {
    KeyboardEvent e{.key = k, .modifiers = mods};
    ctx.handleKeyboardEvent(name, e);
    return e;
  }

  platform::ManualClock clock_;
  // Declared before the context, so the manual clock is in force before the context is built and
  // until after it is destroyed.
  platform::ScopedClockOverride useClock_{clock_};
  InputContext ctx;
  std::vector<std::string> log;
  std::shared_ptr<Recorder> listener;
};

// The limit is strict: 499 ms makes a double click and 500 ms does not. Another cell gives a plain
// click however short the gap.
TEST_F(InputContextTest, DoubleClickNeedsTheSameCellWithinHalfASecond) {
  const struct {
    const char* name;
    const char* secondCell;
    std::chrono::milliseconds gap;
    const char* second;
  } cases[] = {
      {"same cell, 300 ms", "A1", 300ms, "doubleclick:A1"},
      {"same cell, 499 ms", "A1", 499ms, "doubleclick:A1"},
      {"same cell, 500 ms", "A1", 500ms, "click:A1"},
      {"other cell, 10 ms", "B1", 10ms, "click:B1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each case has no earlier click to pair with, so the first click is judged
    // alone.
    InputContext fresh;
    fresh.addMouseListener(listener);
    log.clear();
    // The very first click is never a double click, even on the default cell at clock zero.
    MouseEvent first{.cell = CellAddress::parse("A1")};
    fresh.handleMouseEvent("click", first);
    clock_.advance(c.gap);
    MouseEvent second{.cell = CellAddress::parse(c.secondCell)};
    fresh.handleMouseEvent("click", second);
    // The second click gives a single notification; a double click is not also reported as a
    // click.
    EXPECT_EQ(log, (std::vector<std::string>{"click:A1", c.second}));
    clock_.advance(1s);
  }
}

TEST_F(InputContextTest, HandledEventStopsAtTheListenerThatTookIt) {
  auto high = std::make_shared<Recorder>("high/", log, 10);
  auto low = std::make_shared<Recorder>("low/", log, -10);
  high->handles = true;
  // The low one is added before the high one, so the expected order can come only from the
  // priorities, 10, 0 and -10.
  ctx.addMouseListener(low);
  ctx.addMouseListener(high);
  ctx.addKeyboardListener(low);
  ctx.addKeyboardListener(high);
  mouse("wheel", "C3");
  key("keypress", KeyCode::Digit1);
  EXPECT_EQ(log, (std::vector<std::string>{"high/wheel:C3", "high/keypress:Digit1"}));

  // With priority 20 this one is asked first, but it refuses the event. Were its onWheel called,
  // the event would be marked handled and the log would stay empty.
  struct Refuser : BaseMouseListener {
    using BaseMouseListener::BaseMouseListener;
    bool accepts(const MouseEvent&) const override { return false; }
    void onWheel(MouseEvent& e) override { e.handled = true; }
  };
  ctx.removeMouseListener(high.get());
  ctx.addMouseListener(std::make_shared<Refuser>(20));
  log.clear();
  mouse("wheel", "C3");
  EXPECT_EQ(log, (std::vector<std::string>{"wheel:C3", "low/wheel:C3"}));
}

// A listener that removes itself while a click is being delivered.
TEST_F(InputContextTest, ListenerMayRemoveItselfDuringDelivery) {
  struct OneShot : BaseMouseListener {
    OneShot(InputContext& c, std::vector<std::string>& l) : BaseMouseListener(5), ctx(c), log(l) {}
    void onClick(MouseEvent&) override {
      log.push_back("once");
      // The context gives up its reference while this method is still running, so delivery has to
      // keep the listener alive until the call returns.
      ctx.removeMouseListener(this);
    }
    InputContext& ctx;
    std::vector<std::string>& log;
  };
  auto oneShot = std::make_shared<OneShot>(ctx, log);
  ctx.addMouseListener(oneShot);
  oneShot.reset();  // the context holds the only reference
  mouse("click", "A1");
  // A full second puts the next click past the double click limit, so it is logged as a plain
  // click again.
  clock_.advance(1s);
  mouse("click", "A1");
  // The removal does not disturb the delivery under way: the recorder, with its lower priority,
  // still hears the first click.
  EXPECT_EQ(log, (std::vector<std::string>{"once", "click:A1", "click:A1"}));
}

TEST_F(InputContextTest, DragStartsBeyondTheThresholdWhileTheButtonIsDown) {
  mouse("mousemove", "A1", 50, 50);  // no button down: nothing to drag
  mouse("mousedown", "A1", 0, 0);
  mouse("mousemove", "A1", 3, 4);  // exactly 5: not beyond the threshold
  // The distance is now about 5.66, beyond the threshold of 5, so the drag starts here.
  mouse("mousemove", "A1", 4, 4);
  mouse("mousemove", "B2", 30, 12);
  mouse("mouseup", "B2", 31, 12);
  mouse("mousemove", "B2", 90, 90);  // released: no drag
  // The start reports the press point as its current point too, not 4,4, and the move that crossed
  // the threshold gives no drag line of its own. The end of the drag comes before the mouse up.
  EXPECT_EQ(log, (std::vector<std::string>{"mousedown:A1", "dragstart:0,0->0,0", "drag:0,0->30,12",
                                           "dragend:0,0->31,12", "mouseup:B2"}));

  log.clear();
  // The move to 60,60 covers about 85, under the new threshold, so neither a start nor an end is
  // reported.
  ctx.setDragThreshold(100.0f);
  mouse("mousedown", "A1", 0, 0);
  mouse("mousemove", "A1", 60, 60);
  mouse("mouseup", "A1", 60, 60);
  EXPECT_EQ(log, (std::vector<std::string>{"mousedown:A1", "mouseup:A1"}));
}

TEST_F(InputContextTest, ThrowingDragListenerIsReportedAndTheOthersStillHear) {
  struct Thrower : BaseMouseListener {
    // Priority 5 puts the thrower ahead of the recorder, so each exception comes before the
    // recorder's turn.
    Thrower() : BaseMouseListener(5) {}
    void onDragStart(const DragInfo&) override { throw std::runtime_error("start"); }
    void onDrag(const DragInfo&) override { throw std::runtime_error("move"); }
    void onDragEnd(const DragInfo&) override { throw std::runtime_error("end"); }
  };
  ctx.addMouseListener(std::make_shared<Thrower>());
  platform::ScopedLogCapture capture;
  mouse("mousedown", "A1", 0, 0);
  mouse("mousemove", "A1", 10, 0);
  mouse("mousemove", "A1", 20, 0);
  mouse("mouseup", "A1", 20, 0);
  // Each stage logs its own error text, and a failed start does not cancel the drag: the move and
  // the end are still delivered.
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Drag start listener error: start",
                                                       "Drag listener error: move",
                                                       "Drag end listener error: end"}));
  EXPECT_EQ(log, (std::vector<std::string>{"mousedown:A1", "dragstart:0,0->0,0", "drag:0,0->20,0",
                                           "dragend:0,0->20,0", "mouseup:A1"}));
}

TEST_F(InputContextTest, HotkeysTakeKeyDownsAndAreCounted) {
  auto& hk = ctx.getHotkeyHandler();
  hk.registerHotkey(
      KeyCode::S, kCtrl, [] { return false; }, "declines", "file", 5);
  hk.registerHotkey(
      KeyCode::S, kCtrl, [] { return true; }, "save", "file", 1);
  hk.registerCtrlShift(
      KeyCode::A, [] { return true; }, "all", "edit");

  // The entry with priority 5 declines and "save" takes the key, so the event comes back handled
  // and the recorder does not see it.
  EXPECT_TRUE(key("keydown", KeyCode::S, kCtrl).handled);
  key("keydown", KeyCode::A, kCtrlShift);
  key("keydown", KeyCode::S, kCtrl);
  EXPECT_FALSE(key("keydown", KeyCode::S).handled);  // no hotkey: reaches the listener
  key("keyup", KeyCode::S, kCtrl);                   // hotkeys only look at key downs
  EXPECT_EQ(log, (std::vector<std::string>{"keydown:S"}));

  auto st = ctx.getStatistics();
  // All five key events count, including the unmodified S that no hotkey took and the key up.
  EXPECT_EQ(st.keyEvents, 5u);
  EXPECT_EQ(st.mostUsedHotkey, "Ctrl+S");
  EXPECT_EQ(st.mostUsedCount, 2);
  // Usage goes up once for each key press taken, not for each callback tried: Ctrl+S ran two
  // callbacks per press and stands at 2. The key up adds nothing.
  EXPECT_EQ(st.hotkeyUsage,
            (std::map<std::string, std::int32_t>{{"Ctrl+S", 2}, {"Ctrl+Shift+A", 1}}));
  ctx.resetStatistics();
  st = ctx.getStatistics();
  EXPECT_EQ(st.keyEvents, 0u);
  EXPECT_EQ(st.mostUsedHotkey, "");
  EXPECT_EQ(st.mostUsedCount, 0);
  EXPECT_TRUE(st.hotkeyUsage.empty());
}

// Each held event is replayed through the path it came in by: a "click" is a mouse event even
// though its name does not start with "mouse".
TEST_F(InputContextTest, BufferedEventsReplayInOrderThroughTheirOwnPath) {
  ctx.getHotkeyHandler().registerCtrl(
      KeyCode::C, [] { return true; }, "copy", "edit");
  ctx.setBuffering(true);
  mouse("mousedown", "A1");
  mouse("click", "A1");
  key("keydown", KeyCode::C, kCtrl);
  key("keypress", KeyCode::X);
  mouse("wheel", "B2");
  EXPECT_TRUE(log.empty());
  auto st = ctx.getStatistics();
  // Held events are counted when they arrive, before any listener has heard them.
  EXPECT_EQ(st.mouseEvents, 3u);
  EXPECT_EQ(st.keyEvents, 2u);

  ctx.setBuffering(false);
  // Switching buffering off replays what was held. Ctrl+C is absent because its hotkey takes it
  // during the replay, just as it would have live.
  EXPECT_EQ(log, (std::vector<std::string>{"mousedown:A1", "click:A1", "keypress:X", "wheel:B2"}));
  st = ctx.getStatistics();
  // The replay passes through the counters again, so each held event counts twice: 3 becomes 6 and
  // 2 becomes 4.
  EXPECT_EQ(st.mouseEvents, 6u);
  EXPECT_EQ(st.keyEvents, 4u);
  EXPECT_EQ(st.mostUsedHotkey, "Ctrl+C");

  // Flushing while still buffering delivers what is held and keeps buffering on.
  log.clear();
  ctx.setBuffering(true);
  // The clock has not moved since the click on A1, so a different cell is needed to get a plain
  // click.
  mouse("click", "D4");
  ctx.flushBuffer();
  mouse("click", "E5");
  // E5 arrived after the flush and is still held, which shows that buffering stayed on.
  EXPECT_EQ(log, std::vector<std::string>{"click:D4"});
}

// The stamp is written into the caller's own event. After 1.5 seconds the clock reads
// 1,700,000,001.5, and the fraction is dropped rather than rounded up.
TEST_F(InputContextTest, EventsAreStampedWithTheWallClockInUnixSeconds) {
  clock_.advance(1500ms);
  MouseEvent m;
  ctx.handleMouseEvent("mouseenter", m);
  KeyboardEvent k;
  ctx.handleKeyboardEvent("keyup", k);
  EXPECT_EQ(m.timestamp, 1'700'000'001);
  EXPECT_EQ(k.timestamp, 1'700'000'001);
}

}  // namespace
}  // namespace tablarium::ui::input
