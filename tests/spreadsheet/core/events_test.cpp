/*
 * Checks the event classes and the service that delivers them. The first tests build events
 * directly and compare kind, description, timestamp and cancel state with literals. The service
 * tests register recorders that write their names to one shared journal, dispatch an event and
 * compare the journal, so its order is the call order and a missing name means a listener was not
 * reached. Recorders hold the journal by reference, so it is declared ahead of them, and it has to
 * be cleared between dispatches wherever an expectation covers just the latest one.
 */
#include "spreadsheet/core/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"

namespace tablarium {
namespace {

using namespace std::chrono;

TEST(EngineEvents, DescriptionsAndKinds) {
  CellChangedEvent cell(false);
  cell.address = CellAddress::parse("B3");
  cell.property = "value";
  ValidationFailedEvent failed(false);
  failed.address = CellAddress::parse("C4");
  failed.message = "Требуется число";
  SelectionChangedEvent selection(false);
  selection.oldRanges = {CellRange::parse("A1:B2")};
  selection.newRanges = {CellRange::parse("A1"), CellRange::parse("C3:D4")};
  ActiveCellChangedEvent active(false);
  active.oldAddress = CellAddress::parse("A1");
  active.newAddress = CellAddress::parse("AA10");
  SheetStructureChangedEvent structure(false);
  structure.operation = "Insert rows";
  structure.range = CellRange::parse("A5:C7");
  FormulaRecalculatedEvent recalculated(false);
  recalculated.cells = {CellAddress(0, 0), CellAddress(1, 0), CellAddress(2, 0)};
  recalculated.durationMs = 12.5;
  FormulaRecalculatedEvent tiny(false);
  // Small enough that the expected text switches to exponent form, 1.234e-05, where a fixed number
  // of places would lose the digits.
  tiny.durationMs = 0.00001234;
  ColumnTypeChangedEvent columnType(false);
  // Columns count from zero: 25 is Z, 26 is AA, so 27 reads AB.
  columnType.column = 27;
  columnType.oldType = CellType::Text;
  columnType.newType = CellType::DateTime;
  ZoomChangedEvent zoom(false);
  zoom.oldZoom = 1.0f;
  zoom.newZoom = 1.5f;
  ZoomChangedEvent cut(false);
  // These two pin truncation toward zero: 75.5% shows as 75%, not 76%, and -0.4% shows as 0% with
  // no minus sign.
  cut.oldZoom = 0.755f;
  cut.newZoom = -0.004f;

  const struct {
    // A reference, because one table holds events of different classes; the objects above must
    // outlive it.
    const ISpreadsheetEvent& event;
    EventType type;
    std::string description;
  } cases[] = {
      {cell, EventType::CellChanged, "Cell B3 value changed"},
      {selection, EventType::SelectionChanged, "Selection changed from 1 to 2 ranges"},
      {active, EventType::ActiveCellChanged, "Active cell changed from A1 to AA10"},
      {structure, EventType::SheetStructureChanged, "Insert rows affecting A5:C7"},
      {failed, EventType::ValidationFailed, "Validation failed for cell C4: Требуется число"},
      {recalculated, EventType::FormulaRecalculated, "Recalculated 3 formulas in 12.5ms"},
      {tiny, EventType::FormulaRecalculated, "Recalculated 0 formulas in 1.234e-05ms"},
      {columnType, EventType::ColumnTypeChanged, "Column AB type changed from Text to DateTime"},
      {zoom, EventType::ZoomChanged, "Zoom changed from 100% to 150%"},
      {cut, EventType::ZoomChanged, "Zoom changed from 75% to 0%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.event.getType(), c.type) << c.description;
    EXPECT_EQ(c.event.getDescription(), c.description);
  }
  // The numeric values are pinned too, so inserting or reordering enumerators ahead of these two
  // fails here.
  EXPECT_EQ(static_cast<int>(EventType::ConditionalFormatChanged), 8);
  EXPECT_EQ(static_cast<int>(EventType::ZoomChanged), 13);
}

TEST(EngineEvents, TimestampIsUnixSecondsBeyond2038AndBefore1970) {
  const struct {
    std::int64_t seconds;
    // Added to the seconds, sign included. The first case is past the 32-bit limit of 2147483647,
    // and its 999 ms must not round up. The last is -10.5 s, which has to floor to -11, while
    // plain truncation would give -10.
    std::int64_t millis;
  } cases[] = {{4102444800, 999}, {1700000000, 0}, {-10, -500}};
  for (const auto& c : cases) {
    platform::ManualClock clock(platform::WallTime(seconds(c.seconds) + milliseconds(c.millis)),
                                platform::MonotonicTime{});
    // Installed before the event is built and active until the end of the loop body, so both the
    // construction and the timestamp query run under the manual clock.
    platform::ScopedClockOverride use(clock);
    CellChangedEvent e(false);
    // Whole seconds, rounded down (a time half a second before the epoch is second -1).
    EXPECT_EQ(e.getTimestamp(), c.millis < 0 ? c.seconds - 1 : c.seconds);
  }
}

TEST(EngineEvents, OnlyCancelableEventsCancel) {
  ZoomChangedEvent fixed(false);
  // On an event built with false, cancel() is expected to be a quiet no-op: it neither throws nor
  // sets the flag.
  fixed.cancel();
  EXPECT_FALSE(fixed.isCancelable());
  EXPECT_FALSE(fixed.isCancelled());
  ZoomChangedEvent cancelable(true);
  EXPECT_FALSE(cancelable.isCancelled());
  cancelable.cancel();
  EXPECT_TRUE(cancelable.isCancelled());
}

// Appends its name to a shared journal; optionally cancels or throws.
class Recorder : public BaseEventListener {
 public:
  // An empty type list stands for no filter: recorders built without one are expected to receive
  // both cell and validation events below.
  Recorder(std::string name, std::vector<std::string>& journal, std::int32_t priority,
           std::vector<EventType> types = {})
      : BaseEventListener(priority, std::move(types)), name_(std::move(name)), journal_(journal) {}
  void handleEvent(ISpreadsheetEvent& event) override {
    // Journaled before the callback runs, so a listener that throws or cancels still shows up as
    // reached.
    journal_.push_back(name_);
    // The callback is optional, and calling an empty std::function would throw
    // std::bad_function_call.
    if (onEvent) onEvent(event);
  }
  std::function<void(ISpreadsheetEvent&)> onEvent;

 private:
  std::string name_;
  std::vector<std::string>& journal_;
};

TEST(EventService, DispatchOrderFiltersAndCancellation) {
  std::vector<std::string> journal;
  Recorder low("global5", journal, 5);
  Recorder high("global10", journal, 10);
  // Has the highest priority, yet its filter keeps it out of the CellChanged walk; for
  // ValidationFailed it comes first.
  Recorder validationOnly("global-validation", journal, 20, {EventType::ValidationFailed});
  Recorder typedLow("typed1", journal, 1);
  Recorder typedHigh("typed7", journal, 7);
  EventService service;
  // Lower priorities are registered first, here and for the typed pair, so the expected order can
  // only come from sorting by priority.
  service.addGlobalListener(low);
  service.addGlobalListener(high);
  service.addGlobalListener(validationOnly);
  service.addListener(EventType::CellChanged, typedLow);
  service.addListener(EventType::CellChanged, typedHigh);

  CellChangedEvent cell(true);
  service.dispatch(cell);
  // Global listeners run before typed ones whatever the numbers: global5 precedes typed7. Priority
  // orders listeners only within each group.
  EXPECT_EQ(journal, (std::vector<std::string>{"global10", "global5", "typed7", "typed1"}));

  journal.clear();
  ValidationFailedEvent failed(false);
  service.dispatch(failed);
  EXPECT_EQ(journal, (std::vector<std::string>{"global-validation", "global10", "global5"}));

  // The first global listener cancels: nobody after it, global or typed, sees the event.
  journal.clear();
  // Stays set for the rest of the test, so the last dispatch also calls cancel(), this time on an
  // event that ignores it.
  high.onEvent = [](ISpreadsheetEvent& e) { e.cancel(); };
  CellChangedEvent cancelable(true);
  service.dispatch(cancelable);
  EXPECT_EQ(journal, (std::vector<std::string>{"global10"}));

  // An event made not cancelable goes on regardless.
  journal.clear();
  CellChangedEvent fixed(false);
  service.dispatch(fixed);
  EXPECT_EQ(journal, (std::vector<std::string>{"global10", "global5", "typed7", "typed1"}));
}

TEST(EventService, ListenerErrorsAreReportedAndTheWalkContinues) {
  std::vector<std::string> journal;
  Recorder thrower("thrower", journal, 9);
  thrower.onEvent = [](ISpreadsheetEvent&) { throw std::runtime_error("boom"); };
  Recorder odd("odd", journal, 8);
  // An int is not a std::exception, so there is no what() to log; the service must catch it
  // separately and report "Unknown exception".
  odd.onEvent = [](ISpreadsheetEvent&) { throw 42; };
  Recorder next("next", journal, 1);
  EventService service;
  service.addGlobalListener(next);
  service.addGlobalListener(thrower);
  service.addGlobalListener(odd);
  // Must exist before the dispatch to collect its log lines. The comparison below is exact, so an
  // additional captured line would fail it.
  platform::ScopedLogCapture capture;
  ZoomChangedEvent e(false);
  service.dispatch(e);
  EXPECT_EQ(journal, (std::vector<std::string>{"thrower", "odd", "next"}));
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Event listener error: boom",
                                                       "Event listener error: Unknown exception"}));
}

TEST(EventService, RegistrationRemovalAndDisabling) {
  std::vector<std::string> journal;
  Recorder twice("twice", journal, 0);
  Recorder other("other", journal, 0);
  EventService service;
  service.addListener(EventType::ZoomChanged, twice);
  // Registrations are not merged: the same listener added twice is called twice per event. All
  // priorities here are equal, so the test counts names instead of fixing an order among ties.
  service.addListener(EventType::ZoomChanged, twice);
  service.addListener(EventType::ZoomChanged, other);
  ZoomChangedEvent e(false);
  service.dispatch(e);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "twice"), 2);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "other"), 1);

  journal.clear();
  // A single removal drops both registrations of this listener, which leaves just "other" in the
  // next walk.
  service.removeListener(EventType::ZoomChanged, twice);
  service.removeListener(EventType::CellChanged, other);  // no list for that kind: nothing happens
  service.dispatch(e);
  EXPECT_EQ(journal, (std::vector<std::string>{"other"}));

  journal.clear();
  service.setEnabled(false);
  service.dispatch(e);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(service.getStatistics().totalEvents, 2u);  // the disabled dispatch is not counted
  service.setEnabled(true);

  // Removing all listeners of a kind empties the typed list but leaves global registrations alone,
  // so "twice" still hears the zoom event through this one.
  service.addGlobalListener(twice);
  service.removeAllListeners(EventType::ZoomChanged);
  service.dispatch(e);
  EXPECT_EQ(journal, (std::vector<std::string>{"twice"}));
  journal.clear();
  service.removeGlobalListener(twice);
  service.dispatch(e);
  EXPECT_TRUE(journal.empty());

  // One global and one typed registration, so clearAllListeners() has to empty both groups to
  // pass.
  service.addGlobalListener(twice);
  service.addListener(EventType::ZoomChanged, other);
  service.clearAllListeners();
  service.dispatch(e);
  EXPECT_TRUE(journal.empty());
}

TEST(EventService, ListenersMayUnsubscribeWhileHandling) {
  std::vector<std::string> journal;
  EventService service;
  Recorder second("second", journal, 1);
  Recorder first("first", journal, 2);
  // Removes the listener whose callback is running as well as the one due next, which would upset
  // a walk over the live list.
  first.onEvent = [&](ISpreadsheetEvent&) {
    service.removeGlobalListener(first);
    service.removeGlobalListener(second);
  };
  service.addGlobalListener(first);
  service.addGlobalListener(second);
  CellChangedEvent e(false);
  service.dispatch(e);  // this walk still reaches the listeners it started with
  service.dispatch(e);
  // Covers both dispatches: the first adds the two names, the second adds nothing because both
  // listeners are gone.
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "second"}));
}

TEST(EventService, Statistics) {
  EventService service;
  EventStatistics none = service.getStatistics();
  EXPECT_EQ(none.totalEvents, 0u);
  EXPECT_TRUE(none.eventCounts.empty());
  // With nothing dispatched the type falls back to CellChanged, so only the zero count tells this
  // from a real winner.
  EXPECT_EQ(none.mostFrequentType, EventType::CellChanged);
  EXPECT_EQ(none.mostFrequentCount, 0);

  CellChangedEvent cell(false);
  ZoomChangedEvent zoom(false);
  // No listener is registered: the statistics count dispatches, not deliveries.
  service.dispatch(cell);
  service.dispatch(zoom);
  service.dispatch(zoom);
  const EventStatistics stats = service.getStatistics();
  EXPECT_EQ(stats.totalEvents, 3u);
  EXPECT_EQ(stats.eventCounts.at(EventType::CellChanged), 1);
  EXPECT_EQ(stats.eventCounts.at(EventType::ZoomChanged), 2);
  EXPECT_EQ(stats.mostFrequentType, EventType::ZoomChanged);
  EXPECT_EQ(stats.mostFrequentCount, 2);

  service.resetStatistics();
  EXPECT_EQ(service.getStatistics().totalEvents, 0u);
  EXPECT_TRUE(service.getStatistics().eventCounts.empty());
}

}  // namespace
}  // namespace tablarium
