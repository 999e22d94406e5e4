/*
 * Checks how spreadsheet events are described, delivered and batched, first on EventManager and
 * then on EventsAPI. A published event goes to the enabled subscriptions whose type name or "*"
 * matches, from the highest priority down, unless a filter declines it or a handler stops it.
 * Inside a batch events wait until the outermost end, where overlapping range changes are merged.
 * EventsAPI offers typed shortcuts, a switch for publishing and a batch call that ends even when
 * its callable throws. Handlers mostly append to a list of strings, so tests compare the exact
 * order and content of deliveries.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "spreadsheet/api/events/event_manager.h"
#include "spreadsheet/api/events/events_api.h"

namespace tablarium::api::events {
namespace {

using platform::ScopedLogCapture;

// The cell count is taken as given and not worked out from the range, so a test can tell summed
// counts from the size of a merged range. The code is set afterwards because the constructor does
// not take it.
std::shared_ptr<RangeChangedEvent> rangeEvent(const char* a1, std::uint64_t cells,
                                              std::int32_t code = 0, const char* type = "edit") {
  auto e = std::make_shared<RangeChangedEvent>(CellRange::parse(a1), cells, type);
  e->code = code;
  return e;
}

std::shared_ptr<CellChangedEvent> cellEvent(const char* a1, double oldV, double newV) {
  return std::make_shared<CellChangedEvent>(CellAddress::parse(a1), CellValue(oldV),
                                            CellValue(newV));
}

TEST(EventDescriptions, TypeNamesAndDescriptions) {
  struct Case {
    std::shared_ptr<SpreadsheetEvent> event;
    std::string typeName;
    std::string description;
  };
  auto sel = std::make_shared<SelectionChangedEvent>(
      std::vector<CellRange>{CellRange::parse("A1:B2"), CellRange::parse("D4")},
      CellAddress::parse("A1"));
  // Enum values without a name, here 9 and -1, must still give a readable text: the cast form
  // followed by the number.
  const Case cases[] = {
      {std::make_shared<CellChangedEvent>(CellAddress::parse("B3"), CellValue("x"),
                                          CellValue(std::int64_t{2})),
       "CellChanged", "Cell B3 changed from 'x' to '2'"},
      {rangeEvent("A1:B2", 4, 0, "paste"), "RangeChanged",
       "Range A1:B2 changed (4 cells, type: paste)"},
      {sel, "SelectionChanged", "Selection changed to 2 range(s)"},
      {std::make_shared<StructureChangedEvent>(OperationType::DeleteColumns, 7, 2),
       "StructureChanged", "DeleteColumns at index 7 (count: 2)"},
      {std::make_shared<StructureChangedEvent>(static_cast<OperationType>(9), 1, 1),
       "StructureChanged", "cast(const(OperationType))9 at index 1 (count: 1)"},
      {std::make_shared<FormatChangedEvent>(CellRange::parse("C1:C9"), FormatType::NumberFormat),
       "FormatChanged", "NumberFormat format changed for range C1:C9"},
      {std::make_shared<FormatChangedEvent>(CellRange::parse("A1"), static_cast<FormatType>(-1)),
       "FormatChanged", "cast(const(FormatType))-1 format changed for range A1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.event->getTypeName(), c.typeName);
    EXPECT_EQ(c.event->getDescription(), c.description);
  }
  // NaN compares unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(StructureChangedEvent().getSize()));
}

// Each test gets its own manager, so ids, counters and batch depth start anew. The log gathers
// over a whole test unless the test clears it.
class EventManagerTest : public testing::Test {
 protected:
  // Records "<label>:<type name>" per delivery.
  EventHandler recorder(std::string label) {
    // The label is copied because the handler runs long after recorder has returned; the log is
    // reached through the fixture, which outlives the manager's handlers.
    return [this, label](SpreadsheetEvent& e) { log.push_back(label + ":" + e.getTypeName()); };
  }
  EventManager manager;
  std::vector<std::string> log;
};

TEST_F(EventManagerTest, DeliversByPriorityHighestFirst) {
  // Subscribed in the order 5, 10, 1, so neither the order of subscribing nor its reverse could
  // give the expected result by chance.
  manager.subscribe("*", recorder("p5"), 5, {});
  manager.subscribe("*", recorder("p10"), 10, {});
  manager.subscribe("*", recorder("p1"), 1, {});
  manager.publish(cellEvent("A1", 1, 2));
  EXPECT_EQ(log, (std::vector<std::string>{"p10:CellChanged", "p5:CellChanged", "p1:CellChanged"}));
}

TEST_F(EventManagerTest, TypeMatchingFiltersAndDisabledSubscriptions) {
  manager.subscribe("*", recorder("all"), 0, {});
  manager.subscribe("RangeChanged", recorder("range"), 0, {});
  const auto big =
      manager.subscribe("RangeChanged", recorder("big"), 0, [](const SpreadsheetEvent& e) {
        // The cast depends on the type name being matched before the filter is asked; a cell event
        // arriving here would be read as the wrong class.
        return static_cast<const RangeChangedEvent&>(e).getCellCount() > 10;
      });
  const auto off = manager.subscribe("*", recorder("off"), 0, {});
  manager.disableSubscription(off);
  manager.publish(cellEvent("A1", 1, 2));
  manager.publish(rangeEvent("A1:B2", 4));
  // A1:Z9 is 26 * 9 = 234 cells and passes the filter, while the 4 cells of the event before do
  // not.
  manager.publish(rangeEvent("A1:Z9", 234));
  // At equal priority the order of subscribing decides: all, range, big.
  EXPECT_EQ(log, (std::vector<std::string>{"all:CellChanged", "all:RangeChanged",
                                           "range:RangeChanged", "all:RangeChanged",
                                           "range:RangeChanged", "big:RangeChanged"}));
  // Four subscriptions exist and one is disabled, which leaves 3.
  EXPECT_EQ(manager.getStatistics().activeSubscriptions, 3u);

  log.clear();
  // Enabling brings the old subscription back with its handler, so it needs no new subscribe.
  manager.enableSubscription(off);
  manager.unsubscribe(big);
  manager.unsubscribe(999);  // unknown ids change nothing
  manager.disableSubscription(999);
  manager.publish(cellEvent("A1", 1, 2));
  EXPECT_EQ(log, (std::vector<std::string>{"all:CellChanged", "off:CellChanged"}));
}

TEST_F(EventManagerTest, StopPropagationHidesTheEventFromLaterSubscriptions) {
  manager.subscribe("*", recorder("low"), 1, {});
  manager.subscribe("*",
                    [this](SpreadsheetEvent& e) {
                      log.push_back("stopper");
                      e.stopPropagation();
                    },
                    5, {});
  manager.subscribe("*", recorder("high"), 9, {});
  manager.publish(cellEvent("A1", 1, 2));
  // The subscription at priority 1 was made first but comes after the stopper at 5, so it sees
  // nothing; the one at 9 had already run.
  EXPECT_EQ(log, (std::vector<std::string>{"high:CellChanged", "stopper"}));
}

TEST_F(EventManagerTest, ThrowingHandlerOrFilterIsReportedAndDeliveryGoesOn) {
  // Must exist before the publish, since the test reads the two error lines from it.
  ScopedLogCapture capture;
  manager.subscribe("*", [](SpreadsheetEvent&) { throw std::runtime_error("boom"); }, 3, {});
  // A filter that throws counts as not matching: its handler is not run, and the error is reported
  // with the same words as one from a handler.
  manager.subscribe("*", recorder("never"), 2,
                    [](const SpreadsheetEvent&) -> bool { throw std::logic_error("bad filter"); });
  manager.subscribe("*", recorder("after"), 1, {});
  manager.publish(cellEvent("A1", 1, 2));
  EXPECT_EQ(log, std::vector<std::string>{"after:CellChanged"});
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Error in event handler: boom",
                                                       "Error in event handler: bad filter"}));
}

// A handler that removes a later subscription (or itself) while the event is being delivered.
TEST_F(EventManagerTest, SubscriptionsChangedDuringDeliveryAreSafe) {
  // Ids are known only once subscribe returns, so the handler captures these variables by
  // reference and reads them at delivery, when both are set.
  std::uint64_t victim = 0;
  std::uint64_t self = 0;
  self = manager.subscribe("*",
                           [&](SpreadsheetEvent&) {
                             log.push_back("first");
                             manager.unsubscribe(victim);
                             // The handler goes on using its captures after removing itself, so
                             // the manager must keep the running callable alive until it returns.
                             manager.unsubscribe(self);
                             manager.subscribe("*", recorder("added"), -5, {});
                           },
                           10, {});
  victim = manager.subscribe("*", recorder("victim"), 5, {});
  manager.subscribe("*", recorder("last"), 0, {});
  manager.publish(cellEvent("A1", 1, 2));
  // Victim is gone before its turn at priority 5. The subscription added at -5 would come after
  // "last", yet it does not get the event during which it was made.
  EXPECT_EQ(log, (std::vector<std::string>{"first", "last:CellChanged"}));
  log.clear();
  manager.publish(cellEvent("A1", 1, 2));
  // The second event shows the lasting effect: both removals hold, and the added subscription now
  // runs, behind "last".
  EXPECT_EQ(log, (std::vector<std::string>{"last:CellChanged", "added:CellChanged"}));
}

TEST_F(EventManagerTest, BatchMergesOverlappingRangeChanges) {
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<SpreadsheetEvent>> published;
    std::vector<std::string> delivered;  // description + " tag=" + tag + " code=" + code
  };
  // A merge needs a shared cell and equal codes. A1:B2 and B2:C3 become the enclosing range A1:C3,
  // with counts added as 4 + 4 = 8 although that range has 9 cells. The first event's type stays,
  // the tag becomes "range" and the code is 0 even when both had 7. A merged event keeps the place
  // of the earlier one, so A1:B2 comes before E5.
  const Case cases[] = {
      {"overlapping, equal codes",
       {rangeEvent("A1:B2", 4, 7, "paste"), rangeEvent("B2:C3", 4, 7, "fill")},
       {"Range A1:C3 changed (8 cells, type: paste) tag=range code=0"}},
      {"touching edge to edge",
       {rangeEvent("A1:B2", 4), rangeEvent("C1:D2", 4)},
       {"Range A1:B2 changed (4 cells, type: edit) tag= code=0",
        "Range C1:D2 changed (4 cells, type: edit) tag= code=0"}},
      {"overlapping, different codes",
       {rangeEvent("A1:B2", 4, 1), rangeEvent("A1:B2", 4, 2)},
       {"Range A1:B2 changed (4 cells, type: edit) tag= code=1",
        "Range A1:B2 changed (4 cells, type: edit) tag= code=2"}},
      {"later event joins the first it overlaps",
       {rangeEvent("A1:A2", 2), rangeEvent("E5", 1), rangeEvent("A2:B2", 2)},
       {"Range A1:B2 changed (4 cells, type: edit) tag=range code=0",
        "Range E5 changed (1 cells, type: edit) tag= code=0"}},
      {"cell changes never merge",
       {cellEvent("A1", 1, 2), cellEvent("A1", 2, 3)},
       {"Cell A1 changed from '1' to '2' tag= code=0",
        "Cell A1 changed from '2' to '3' tag= code=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A manager of its own keeps subscriptions and queued events of one case out of the next.
    EventManager m;
    std::vector<std::string> got;
    m.subscribe("*",
                [&](SpreadsheetEvent& e) {
                  got.push_back(e.getDescription() + " tag=" + e.getTag() +
                                " code=" + std::to_string(e.getCode()));
                },
                0, {});
    m.beginBatch();
    for (const auto& e : c.published) m.publish(e);
    EXPECT_TRUE(got.empty());
    // The pending count equals the number published, three in the E5 case, so merging waits for
    // endBatch and is not done while queueing.
    EXPECT_EQ(m.getStatistics().pendingEvents, c.published.size());
    m.endBatch();
    EXPECT_EQ(got, c.delivered);
    EXPECT_EQ(m.getStatistics().pendingEvents, 0u);
  }
}

TEST_F(EventManagerTest, NestedBatchesFlushOnlyAtTheOutermostEnd) {
  manager.subscribe("*", recorder("s"), 0, {});
  manager.beginBatch();
  manager.beginBatch();
  manager.publish(cellEvent("A1", 1, 2));
  // Closes the inner batch alone; the outer one is still open, so the event stays queued.
  manager.endBatch();
  EXPECT_TRUE(log.empty());
  manager.endBatch();
  EXPECT_EQ(log.size(), 1u);

  // An unmatched end must not leave the depth wrapped round: the next batch still queues.
  manager.endBatch();
  manager.beginBatch();
  manager.publish(cellEvent("A1", 1, 2));
  EXPECT_EQ(log.size(), 1u);
  manager.endBatch();
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(EventManagerTest, StatisticsAndClear) {
  const auto t0 = platform::WallTime(std::chrono::seconds(1'700'000'000));
  // Time moves only through advance, which makes the event time below exact. The clock is declared
  // before its override and so outlives it.
  platform::ManualClock clock(t0, platform::MonotonicTime{});
  platform::ScopedClockOverride useClock(clock);

  EXPECT_EQ(manager.subscribe("*", recorder("a"), 0, {}), 1u);
  const auto b = manager.subscribe("*", recorder("b"), 0, {});
  manager.disableSubscription(b);
  EXPECT_FALSE(manager.getStatistics().lastEventTime.has_value());
  manager.publish(cellEvent("A1", 1, 2));
  clock.advance(std::chrono::seconds(3));
  manager.beginBatch();
  manager.publish(cellEvent("A1", 1, 2));
  manager.publish(cellEvent("A2", 1, 2));

  auto st = manager.getStatistics();
  EXPECT_EQ(st.eventsDispatched, 1u);
  EXPECT_EQ(st.eventsQueued, 2u);
  EXPECT_EQ(st.pendingEvents, 2u);
  EXPECT_EQ(st.activeSubscriptions, 1u);
  // Still t0, though two more events were published three seconds later: queueing an event does
  // not touch the time, only delivery does.
  EXPECT_EQ(st.lastEventTime, t0);

  manager.clear();
  st = manager.getStatistics();
  // Clearing drops the waiting events and the subscriptions but keeps the running counters, and
  // ids start again from 1, so an id from before may later name another subscription.
  EXPECT_EQ(st.pendingEvents, 0u);
  EXPECT_EQ(st.activeSubscriptions, 0u);
  EXPECT_EQ(st.eventsDispatched, 1u);
  EXPECT_EQ(st.eventsQueued, 2u);
  EXPECT_EQ(manager.subscribe("*", recorder("c"), 0, {}), 1u);
  // The batch opened before clear() is still open.
  manager.publish(cellEvent("A1", 1, 2));
  // The one entry is the delivery made before the batch; the new event is waiting for endBatch.
  EXPECT_EQ(log.size(), 1u);
  manager.endBatch();
  EXPECT_EQ(log.back(), "c:CellChanged");
}

TEST(EventsApi, TypedShortcutsReceiveOnlyTheirEvents) {
  EventsAPI api;
  std::vector<std::string> got;
  api.onCellChanged([&](const CellAddress& a, const CellValue& o, const CellValue& n) {
    got.push_back("cell " + a.toString() + " " + o.toString() + "->" + n.toString());
  });
  api.onRangeChanged([&](const CellRange& r, const std::string& type) {
    got.push_back("range " + r.toString() + " " + type);
  });
  api.onSelectionChanged([&](const std::vector<CellRange>& sel, const CellAddress& active) {
    got.push_back("selection " + std::to_string(sel.size()) + " " + active.toString());
  });
  auto structure = [&](const char* label) {
    // The list is captured by reference and the label by value, since the parameter is gone by the
    // time the handler runs. The label pointers refer to string literals, which last for the whole
    // program.
    return [&got, label](std::uint64_t index, std::uint64_t count) {
      got.push_back(std::string(label) + " " + std::to_string(index) + "+" + std::to_string(count));
    };
  };
  api.onRowsInserted(structure("rowsInserted"));
  api.onColumnsInserted(structure("colsInserted"));
  api.onRowsDeleted(structure("rowsDeleted"));
  api.onColumnsDeleted(structure("colsDeleted"));
  api.onFormatChanged([&](const CellRange& r, const std::string& name) {
    got.push_back("format " + r.toString() + " " + name);
  });

  api.publish(cellEvent("C2", 1, 5));
  api.publish(rangeEvent("A1:B2", 4, 0, "paste"));
  api.publish(std::make_shared<SelectionChangedEvent>(
      std::vector<CellRange>{CellRange::parse("A1:B2")}, CellAddress::parse("B2")));
  api.publish(std::make_shared<StructureChangedEvent>(OperationType::DeleteRows, 3, 2));
  api.publish(std::make_shared<StructureChangedEvent>(OperationType::InsertColumns, 1, 4));
  // Moving rows is neither an insert nor a delete, so none of the four structure shortcuts may
  // answer, and the expected list has no entry for it.
  api.publish(std::make_shared<StructureChangedEvent>(OperationType::MoveRows, 1, 1));
  api.publish(std::make_shared<FormatChangedEvent>(CellRange::parse("A1"), FormatType::Borders));
  // The shortcut writes an unnamed format as cast(FormatType)12, without the const that appears in
  // the event's description.
  api.publish(
      std::make_shared<FormatChangedEvent>(CellRange::parse("A1"), static_cast<FormatType>(12)));
  EXPECT_EQ(got, (std::vector<std::string>{"cell C2 1->5", "range A1:B2 paste", "selection 1 B2",
                                           "rowsDeleted 3+2", "colsInserted 1+4",
                                           "format A1 Borders", "format A1 cast(FormatType)12"}));

  // A typed shortcut ignores an event of another class that carries its type name.
  struct Impostor : CellChangedEvent {
    // The name selects the range shortcut, whose parameters this class cannot supply, so the class
    // must be checked as well; the cell shortcut is passed over because the name differs.
    std::string getTypeName() const override { return "RangeChanged"; }
  };
  got.clear();
  api.publish(std::make_shared<Impostor>());
  EXPECT_TRUE(got.empty());
}

TEST(EventsApi, DisabledPublishingDropsEventsAndSubscriptionsStay) {
  EventsAPI api;
  int seen = 0;
  api.subscribe("CellChanged", [&](SpreadsheetEvent&) { ++seen; }, {});
  api.disable();
  api.publish(cellEvent("A1", 1, 2));
  api.beginBatch();
  api.publish(cellEvent("A1", 1, 2));
  // Events are dropped before they reach the queue, so the batch has nothing to deliver at its
  // end.
  EXPECT_EQ(api.getStatistics().eventsQueued, 0u);
  api.endBatch();
  EXPECT_EQ(seen, 0);
  api.enable();
  api.publish(cellEvent("A1", 1, 2));
  // Counts the last event alone: enabling does not bring back what was dropped, and the
  // subscription made before disable still works.
  EXPECT_EQ(seen, 1);
}

TEST(EventsApi, BatchEndsWhenTheCallableThrows) {
  EventsAPI api;
  std::vector<std::string> got;
  api.subscribeAll([&](SpreadsheetEvent& e) { got.push_back(e.getDescription()); }, 0);
  // The batch must be closed before the exception goes on to the caller; otherwise the depth would
  // stay raised and later events would only queue.
  EXPECT_THROW(api.batch([&] {
    api.publish(rangeEvent("A1:A3", 3));
    api.publish(rangeEvent("A3:A4", 2));
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  // Both events published before the throw are delivered, merged over the shared A3. The count is
  // 3 + 2 = 5, one more than the four cells of A1:A4.
  EXPECT_EQ(got, std::vector<std::string>{"Range A1:A4 changed (5 cells, type: edit)"});
  // Outside any batch again: delivered at once.
  api.publish(cellEvent("A1", 1, 2));
  EXPECT_EQ(got.size(), 2u);
}

}  // namespace
}  // namespace tablarium::api::events
