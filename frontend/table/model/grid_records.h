#pragma once
// The grid's column, row and local cell records, their colour and a rectangle in DIP.
// Interface thread only.
#include <string>

struct Color4 {
  float r, g, b, a;
};

struct GridColumn {
  float width = 100.0f;
  wchar_t name[4] = {};  // letters given when the record was made, never recomputed
  Color4 color{0.9f, 0.9f, 0.9f, 1.0f};
  int hasColor = 0;
  // The column's filter text is the criterion in force while the filter row shows; a drawn text
  // without it (one the engine refused when it was set again) filters nothing and is not tinted.
  int filterApplied = 0;
};

struct GridRow {
  int height = 29;
  int number = 0;  // shown in the row header: index + 1
  int highlighted = 0;
};

// The local cell store, used only without an engine.
struct GridCell {
  int column = 0;
  int row = 0;
  std::wstring text;  // empty: no text
  Color4 background{};
  Color4 textColor{};
  int highlighted = 0;
  int merged = 0;
  int colSpan = 1;
  int rowSpan = 1;
};

struct GridRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const GridRect&) const = default;
};
