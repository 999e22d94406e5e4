#include "frontend/window/model/tab_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tables are ints here; the order holds their addresses.
struct Tables {
  std::vector<int> ids;
  TabOrder<int> order;
  explicit Tables(int n) : ids(kMaxTabs + 1) {
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i);
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) order.Append(&ids[i]);
  }
  int ActiveId() const { return order.Active() != nullptr ? *order.Active() : -1; }
  std::vector<int> Ids() const {
    std::vector<int> out;
    for (int i = 0; i < order.count; ++i) out.push_back(*order.Get(i));
    return out;
  }
};

TEST(TabOrderTest, AppendKeepsTheFirstActiveAndStopsAt64) {
  Tables t(0);
  EXPECT_EQ(t.order.active, -1);
  EXPECT_EQ(t.order.Append(&t.ids[0]), 0);
  EXPECT_EQ(t.order.Append(&t.ids[1]), 1);
  EXPECT_EQ(t.ActiveId(), 0);
  Tables full(kMaxTabs);
  EXPECT_EQ(full.order.count, 64);
  EXPECT_EQ(full.order.Append(&full.ids[64]), -1);
  EXPECT_EQ(full.order.Get(64), nullptr);
  EXPECT_EQ(full.order.Get(-1), nullptr);
}

TEST(TabOrderTest, RemoveHandsTheActivePlaceOn) {
  const struct {
    int count, active, remove;
    bool removed;
    std::vector<int> ids;
    int activeId;
  } cases[] = {
      {1, 0, 0, false, {0}, 0},        // the only table stays
      {3, 1, 5, false, {0, 1, 2}, 1},  // invalid place
      {3, 1, 1, true, {0, 2}, 2},      // active in the middle: the next one moves in
      {3, 2, 2, true, {0, 1}, 1},      // active and last: the one before
      {3, 2, 0, true, {1, 2}, 2},      // before the active one: it moves down a place
      {3, 0, 2, true, {0, 1}, 0},      // after the active one
  };
  for (const auto& c : cases) {
    Tables t(c.count);
    t.order.active = c.active;
    EXPECT_EQ(t.order.Remove(c.remove) != nullptr, c.removed) << c.count << "/" << c.remove;
    EXPECT_EQ(t.Ids(), c.ids);
    EXPECT_EQ(t.ActiveId(), c.activeId);
  }
}

TEST(TabOrderTest, MoveKeepsTheSameTableActive) {
  const struct {
    int active, from, to;
    std::vector<int> ids;
    int activePlace;
  } cases[] = {
      {1, 0, 2, {1, 2, 0, 3}, 0},  // the active table at place 1 ends at place 0
      {0, 0, 2, {1, 2, 0, 3}, 2}, {3, 3, 1, {0, 3, 1, 2}, 1},
      {1, 3, 0, {3, 0, 1, 2}, 2}, {2, 1, 1, {0, 1, 2, 3}, 2},
  };
  for (const auto& c : cases) {
    Tables t(4);
    t.order.active = c.active;
    EXPECT_TRUE(t.order.Move(c.from, c.to));
    EXPECT_EQ(t.Ids(), c.ids);
    EXPECT_EQ(t.order.active, c.activePlace);
  }
  Tables t(4);
  EXPECT_FALSE(t.order.Move(0, 4));
  EXPECT_FALSE(t.order.Move(-1, 0));
}

TEST(TabOrderTest, StripLayoutCompressesToTheMinimumWidth) {
  // 1000 DIP: 1000 - 28 - 4 = 968 available, room for four 200-wide tabs.
  TabStripLayout l = TabStrip_Layout(4, 1000, 1.0f, 2, 0);
  EXPECT_FLOAT_EQ(l.tabWidth, 200);
  EXPECT_FALSE(l.compressed);
  EXPECT_FLOAT_EQ(l.tabs[0].left, 2);
  EXPECT_FLOAT_EQ(l.tabs[1].left, 204);
  EXPECT_FLOAT_EQ(l.tabs[0].top, -13);
  EXPECT_FLOAT_EQ(l.closeButtons[0].right, 198);
  EXPECT_FLOAT_EQ(l.closeButtons[0].top, -7);
  EXPECT_FLOAT_EQ(l.totalWidth, 2 + 4 * 202);
  EXPECT_FLOAT_EQ(l.addButton.left, 1000 - 30);
  // Five tabs share 968 - 8 = 960: 192 each.
  l = TabStrip_Layout(5, 1000, 1.0f, 2, 0);
  EXPECT_FLOAT_EQ(l.tabWidth, 192);
  EXPECT_FALSE(l.compressed);
  // Twenty tabs would be 46 wide: raised to 80, compressed. At 144 DPI the same in DIP.
  l = TabStrip_Layout(20, 1500, 1.5f, 2, 0);
  EXPECT_FLOAT_EQ(l.tabWidth, 80);
  EXPECT_TRUE(l.compressed);
  l = TabStrip_Layout(2, 1000, 1.0f, 2, 50);
  EXPECT_FLOAT_EQ(l.tabs[0].left, -48);
}

TEST(TabOrderTest, StripPointsHitTabsCloseSquaresAndTheAddButton) {
  // The strip's own height: tabs 2 below its top edge. At 144 DPI 1500 pixels are 1000 DIP and
  // the add button ends 2 DIP before that edge.
  const TabStripLayout l = TabStrip_Layout(2, 1500, 1.5f, kTabStripHeightDip, 0);
  EXPECT_FLOAT_EQ(l.tabs[0].top, 2);
  EXPECT_FLOAT_EQ(l.addButton.right, 998);
  const struct {
    float x, y;
    TabStripHit hit;
    int index;
  } cases[] = {
      {100, 16, TabStripHit::kTab, 0},    {250, 16, TabStripHit::kTab, 1},
      {190, 16, TabStripHit::kClose, 0},  {392, 16, TabStripHit::kClose, 1},
      {984, 16, TabStripHit::kAdd, -1},   {600, 16, TabStripHit::kNone, -1},
      {100, 31, TabStripHit::kNone, -1},  // below the tabs
      {1100, 16, TabStripHit::kNone, -1},
  };
  for (const auto& c : cases) {
    const TabStripTarget t = TabStrip_HitTest(l, 2, c.x, c.y);
    EXPECT_EQ(t.hit, c.hit) << c.x << "," << c.y;
    EXPECT_EQ(t.index, c.index) << c.x << "," << c.y;
  }
  // A tab the strip does not hold is not hit.
  EXPECT_EQ(TabStrip_HitTest(l, 1, 250, 16).hit, TabStripHit::kNone);
}

}  // namespace
