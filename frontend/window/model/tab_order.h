#pragma once
// The order of a tab container's tables and which one is active, without windows: up to 64
// places, the tables in places 0..count-1, the active index -1 or a valid place. The window
// part (tab_container.h) creates, shows and destroys the tables these rules name.
// Interface thread only.
#include <array>
#include <cstddef>

inline constexpr int kMaxTabs = 64;

template <class T>
struct TabOrder {
  std::array<T*, kMaxTabs> items{};
  int count = 0;
  int active = -1;

  T* Get(int index) const { return index >= 0 && index < count ? At(index) : nullptr; }
  T* Active() const { return Get(active); }

  // The new place, or -1 when 64 tables exist. The first table becomes the active one.
  int Append(T* item) {
    if (count >= kMaxTabs || item == nullptr) return -1;
    At(count) = item;
    if (active < 0) active = count;
    return count++;
  }

  // Takes the table out of its place (refused for an invalid place and for the only table);
  // the later ones move down. A removed active table hands over to the one now in its place,
  // or the one before when it was last. Returns the removed table.
  T* Remove(int index) {
    if (index < 0 || index >= count || count <= 1) return nullptr;
    T* removed = At(index);
    for (int i = index; i + 1 < count; ++i) At(i) = At(i + 1);
    At(--count) = nullptr;
    if (index == active) {
      active = index < count ? index : count - 1;
    } else if (index < active) {
      --active;
    }
    return removed;
  }

  // Moves a table, shifting those between, and keeps the same table active.
  bool Move(int from, int to) {
    if (from < 0 || from >= count || to < 0 || to >= count) return false;
    T* moving = At(from);
    if (from < to) {
      for (int i = from; i < to; ++i) At(i) = At(i + 1);
    } else {
      for (int i = from; i > to; --i) At(i) = At(i - 1);
    }
    At(to) = moving;
    if (active == from) {
      active = to;
    } else if (from < active && active <= to) {
      --active;
    } else if (to <= active && active < from) {
      ++active;
    }
    return true;
  }

 private:
  T*& At(int i) { return items[static_cast<std::size_t>(i)]; }
  T* At(int i) const { return items[static_cast<std::size_t>(i)]; }
};

// The tab strip's height in DIP: room for the 28-DIP tabs with a margin above and below.
inline constexpr float kTabStripHeightDip = 32;

// The tab strip's layout in DIP: tabs between 80 and 200 wide, 28 high and centred on the
// strip, 2 apart from x 2 minus the scroll offset, each with a 16 x 16 close square 4 inside
// its right edge; the add button 28 wide at the right end.
struct TabStripRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};
struct TabStripLayout {
  std::array<TabStripRect, kMaxTabs> tabs{}, closeButtons{};
  TabStripRect addButton;
  float tabWidth = 0;
  float totalWidth = 0;  // where the next tab would start
  bool compressed = false;
};
TabStripLayout TabStrip_Layout(int n, int widthPx, float scale, float stripHeight, float offset);

// What a point of the strip (DIP) is over. The add button is drawn last, over any tab it
// covers; a close square lies inside its tab.
enum class TabStripHit { kNone, kTab, kClose, kAdd };
struct TabStripTarget {
  TabStripHit hit = TabStripHit::kNone;
  int index = -1;  // the tab, for kTab and kClose
};
TabStripTarget TabStrip_HitTest(const TabStripLayout& layout, int n, float x, float y);
