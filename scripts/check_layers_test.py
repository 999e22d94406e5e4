#!/usr/bin/env python3
"""Shows that check_layers.py passes a well-layered tree and catches planted wrong includes."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "check_layers.py")
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from source_tree import run_script, write  # noqa: E402


def run(root):
    return run_script(SCRIPT, root)


# A tree that uses every kind of allowed edge once.
GOOD = {
    "platform/files.h": "#include <string>\n",
    "spreadsheet/core/cell.h": '#include "platform/files.h"\n#include <nlohmann/json.hpp>\n',
    "spreadsheet/config/settings.h": '#include "spreadsheet/core/cell.h"\n',
    "spreadsheet/core/uses_config.cpp": '#include "spreadsheet/config/settings.h"\n',
    "spreadsheet/data_types/types.h": '#include "spreadsheet/core/cell.h"\n',
    "spreadsheet/storage/sheet.h": '#include "spreadsheet/data_types/types.h"\n',
    "spreadsheet/storage/sheet_parts.cpp": (
        '#include "sheet.h"\n'
        '#include "spreadsheet/formula/parser.h"\n'
        '#include "spreadsheet/formatting/rules.h"\n'
        '#include "spreadsheet/services/data/evaluator.h"\n'
        '#include "spreadsheet/services/indexing/index.h"\n'),
    "spreadsheet/formula/parser.h": '#include "spreadsheet/storage/sheet.h"\n',
    "spreadsheet/formatting/rules.h": '#include "../core/cell.h"\n',
    "spreadsheet/io/csv.h": '#include "spreadsheet/storage/sheet.h"\n',
    "spreadsheet/services/data/evaluator.h": '#include "spreadsheet/formula/parser.h"\n',
    "spreadsheet/services/indexing/index.h": '#include "spreadsheet/services/data/evaluator.h"\n',
    "spreadsheet/services/persistence/save.h": '#include "spreadsheet/io/csv.h"\n',
    "spreadsheet/history/command.h": '#include "spreadsheet/services/persistence/save.h"\n',
    "spreadsheet/api/services/search.h": '#include "spreadsheet/history/command.h"\n',
    "spreadsheet/dsl/run.cpp": '#include "spreadsheet/api/services/search.h"\n',
    "c_api/tablarium.h": "#include <stdint.h>\n",
    "c_api/tablarium.cpp": '#include "c_api/tablarium.h"\n#include "spreadsheet/api/services/search.h"\n',
    "c_api/handle.h": '#include "spreadsheet/api/services/search.h"\n',
    # The front-end's floors: window over table over common, window and model parts alike.
    "frontend/window/main.cpp": ('#include "c_api/tablarium.h"\n#include <windows.h>\n'
                                 '#include "frontend/table/grid_render.h"\n'
                                 '#include "frontend/common/paint_target.h"\n'),
    "frontend/window/model/commands.h": ('#include "frontend/table/model/grid.h"\n'
                                         '#include "frontend/common/model/logger.h"\n'),
    # The grid record and two groups: a component's reads of its own group, from its model and
    # window parts, and a member of another record that shares a group's name, are allowed.
    "frontend/table/model/grid.h": ('#include "c_api/tablarium.h"\n#include <vector>\n'
                                    '#include "frontend/table/model/inline_editor.h"\n'
                                    '#include "frontend/table/model/progress_slots.h"\n'
                                    'struct GridRow;\nstruct EngineWrapper;\n'
                                    'struct Grid {\n'
                                    '  std::vector<GridRow> rows;  // shared records: no group\n'
                                    '  EngineWrapper* spreadsheet = nullptr;\n'
                                    '  int colCount = 0, rowCount = 0;\n'
                                    '  InlineEditor inlineEditor;\n'
                                    '  std::array<ProgressSlot, 3> asyncOperations{};\n'
                                    '  int slotsInUse = 0;\n'
                                    '};\n'),
    "frontend/table/model/grid_records.h": "struct GridRow {\n  float height = 0;\n};\n",
    "frontend/table/model/engine_wrapper.h": "struct EngineWrapper {\n  int valid = 0;\n};\n",
    "frontend/table/model/inline_editor.h": "struct InlineEditor {\n  int isActive = 0;\n};\n",
    "frontend/table/model/progress_slots.h": "struct ProgressSlot {\n  int active = 0;\n};\n",
    "frontend/table/model/inline_editor.cpp": (
        '#include "frontend/table/model/grid.h"\n'
        'bool Open(const Grid* grid) { return grid->inlineEditor.isActive != 0; }\n'
        'int Rows(const Grid& grid) { return grid.rowCount + grid.spreadsheet->valid; }\n'),
    "frontend/table/inline_editor_view.cpp": (
        '#include "frontend/table/model/grid.h"\n'
        'void Close(Grid* grid) { grid->inlineEditor.isActive = 0; }\n'),
    "frontend/table/model/progress_slots.cpp": (
        '#include "frontend/table/model/grid.h"\n'
        'int Used(const Grid* grid) { return grid->slotsInUse + grid->asyncOperations[0].active; }\n'),
    "frontend/table/model/context_menu.cpp": ('struct State { bool inlineEditor = false; };\n'
                                              'bool Edit(State state) { return state.inlineEditor; }\n'),
    "frontend/table/model/grid.cpp": ('#include "grid.h"\n'
                                      '#include "frontend/common/model/logger.h"\n'),
    "frontend/common/model/logger.h": "#include <cstdio>\n",
    "frontend/common/paint_target.h": ('#include "frontend/common/model/logger.h"\n'
                                       '#include <d2d1.h>\n'),
    "frontend/table/grid_render.h": ('#include "frontend/table/model/grid.h"\n'
                                     '#include "frontend/common/paint_target.h"\n'
                                     '#include <d2d1.h>\n'),
    "frontend/table/model/engine_wrapper_calls.cpp": (
        '#include "c_api/tablarium.h"\n'
        'int Cell(SpreadsheetWrapper* h, SS_CellValue* v) { return ss_get_cell(h, 0, 0, v); }\n'),
    # Names in comments and strings are no calls.
    "frontend/table/table_control.cpp": ('// ss_get_cell reads logical rows\n'
                                         'const char* kNote = "ss_undo"; /* ss_redo */\n'),
}

# (file, include, edge words the report must name): one wrong include each.
PLANTED = [
    ("spreadsheet/core/cell.h", '"spreadsheet/storage/sheet.h"',
     "spreadsheet/core (core) -> spreadsheet/storage (storage)"),
    ("platform/files.h", '"spreadsheet/core/cell.h"',
     "platform (platform) -> spreadsheet/core (core)"),
    ("spreadsheet/storage/sheet.h", '"spreadsheet/formula/parser.h"',
     "spreadsheet/storage (storage) -> spreadsheet/formula (formula/formatting/io)"),
    ("spreadsheet/storage/cell_pool.cpp", '"spreadsheet/formatting/rules.h"',
     "spreadsheet/storage (storage) -> spreadsheet/formatting (formula/formatting/io)"),
    ("spreadsheet/storage/sheet_parts.cpp", '"spreadsheet/services/persistence/save.h"',
     "spreadsheet/storage (storage) -> spreadsheet/services/persistence (services)"),
    ("spreadsheet/formatting/rules.h", '"spreadsheet/services/indexing/index.h"',
     "spreadsheet/formatting (formula/formatting/io) -> spreadsheet/services/indexing (services)"),
    ("spreadsheet/formula/parser.h", '"spreadsheet/io/csv.h"',
     "spreadsheet/formula (formula/formatting/io) -> spreadsheet/io (formula/formatting/io)"),
    ("spreadsheet/io/csv.h", '"../api/services/search.h"',
     "spreadsheet/io (formula/formatting/io) -> spreadsheet/api/services (api)"),
    ("spreadsheet/services/data/evaluator.h", '"spreadsheet/dsl/run.h"',
     "spreadsheet/services/data (services) -> spreadsheet/dsl (dsl)"),
    ("spreadsheet/api/services/search.h", "<c_api/tablarium.h>",
     "spreadsheet/api/services (api) -> c_api (c_api)"),
    ("frontend/window/main.cpp", '"spreadsheet/api/services/search.h"',
     "frontend/window (frontend) -> spreadsheet/api/services (api)"),
    ("frontend/window/main.cpp", '"c_api/handle.h"',
     "frontend/window (frontend) -> c_api (c_api)"),
    ("frontend/table/model/grid.h", "<windows.h>",
     "frontend/table/model (frontend model) -> <windows.h> (Windows header)"),
    ("frontend/table/model/grid.cpp", "<d2d1_1.h>",
     "frontend/table/model (frontend model) -> <d2d1_1.h> (Windows header)"),
    ("frontend/common/model/logger.h", "<DWrite.h>",
     "frontend/common/model (frontend model) -> <DWrite.h> (Windows header)"),
    ("frontend/table/model/grid.cpp", '"frontend/table/grid_render.h"',
     "frontend/table/model (frontend model) -> frontend/table (frontend window part)"),
    # An upward include across each front-end floor boundary, in window and model parts.
    ("frontend/common/paint_target.h", '"frontend/table/grid_render.h"',
     "frontend/common (frontend common) -> frontend/table (frontend table)"),
    ("frontend/table/grid_render.h", '"frontend/window/main_window.h"',
     "frontend/table (frontend table) -> frontend/window (frontend window)"),
    ("frontend/common/model/logger.h", '"frontend/table/model/grid.h"',
     "frontend/common/model (frontend common) -> frontend/table/model (frontend table)"),
    ("frontend/table/model/grid.cpp", '"frontend/window/model/commands.h"',
     "frontend/table/model (frontend table) -> frontend/window/model (frontend window)"),
    ("frontend/common/model/logger.h", '"frontend/window/model/commands.h"',
     "frontend/common/model (frontend common) -> frontend/window/model (frontend window)"),
    ("frontend/table/grid_render.h", '"frontend/loose/thing.h"',
     "frontend/table (frontend table) -> frontend/loose (frontend no floor)"),
    ("spreadsheet/services/data/evaluator.h", '"spreadsheet/unlisted/thing.h"',
     "spreadsheet/services/data (services) -> spreadsheet/unlisted (no layer)"),
]


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tablarium-layers-")
        self.addCleanup(shutil.rmtree, self.root)

    def test_allowed_edges_pass(self):
        for rel, text in GOOD.items():
            write(self.root, rel, text)
        code, lines = run(self.root)
        self.assertEqual((code, lines), (0, []))

    def test_each_planted_include_is_reported_with_its_line_and_edge(self):
        for rel, include, edge in PLANTED:
            with self.subTest(file=rel, include=include):
                shutil.rmtree(self.root)
                for good_rel, text in GOOD.items():
                    write(self.root, good_rel, text)
                path = os.path.join(self.root, rel)
                before = ""
                if os.path.exists(path):
                    with open(path, encoding="utf-8") as f:
                        before = f.read()
                write(self.root, rel, before + "\n#include " + include + "\n")
                line_number = before.count("\n") + 2
                code, lines = run(self.root)
                self.assertEqual(code, 1)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(f"{rel}:{line_number}: #include {include}: "),
                                lines[0])
                self.assertIn(edge, lines[0])

    def plant_one(self, rel, line):
        """The good tree with one line added to `rel`: the lines before it and the one report."""
        shutil.rmtree(self.root)
        for good_rel, text in GOOD.items():
            write(self.root, good_rel, text)
        before = GOOD.get(rel, "")
        write(self.root, rel, before + line + "\n")
        code, lines = run(self.root)
        self.assertEqual(code, 1)
        self.assertEqual(len(lines), 1, lines)
        return before, lines

    def test_engine_calls_outside_the_wrapper_are_reported(self):
        plants = [
            ("frontend/table/model/grid.cpp", "int n = ss_collection_size(h);", "ss_collection_size"),
            ("frontend/window/main.cpp", "Run(ss_undo);", "ss_undo"),
            ("frontend/table/table_control.cpp", "/* a */ ss_clear_cache(h); // ss_x", "ss_clear_cache"),
        ]
        for rel, line, name in plants:
            with self.subTest(file=rel):
                before, lines = self.plant_one(rel, line)
                self.assertTrue(
                    lines[0].startswith(f"{rel}:{before.count(chr(10)) + 1}: {name}: "), lines[0])
                self.assertIn("call outside the engine wrapper", lines[0])

    def test_grid_group_fields_reached_from_another_component_are_reported(self):
        plants = [
            ("frontend/table/model/paint_damage.cpp",
             "bool Busy(const Grid* grid) { return grid->inlineEditor.isActive != 0; }",
             "grid->inlineEditor: frontend paint_damage -> the grid group of inline_editor"),
            ("frontend/window/status_bar.cpp", "int Used(Bar* bar) { return bar->grid->slotsInUse; }",
             "grid->slotsInUse: frontend status_bar -> the grid group of progress_slots"),
            ("frontend/window/status_bar.cpp",
             "int Shown(const Grid& table) { return table.asyncOperations[1].active; }",
             "table.asyncOperations: frontend status_bar -> the grid group of progress_slots"),
            # A window part of another component.
            ("frontend/table/search_panel_view.cpp",
             "/* grid->inlineEditor */ void Close(Grid* grid) { grid->inlineEditor.isActive = 0; }",
             "grid->inlineEditor: frontend search_panel -> the grid group of inline_editor"),
        ]
        for rel, line, words in plants:
            with self.subTest(file=rel, line=line):
                before, lines = self.plant_one(rel, line)
                self.assertTrue(lines[0].startswith(f"{rel}:{before.count(chr(10)) + 1}: "),
                                lines[0])
                self.assertIn(words, lines[0])

    def test_a_group_record_defined_in_the_grid_header_is_reported(self):
        for good_rel, text in GOOD.items():
            write(self.root, good_rel, text)
        grid = GOOD["frontend/table/model/grid.h"]
        planted = grid.replace("struct Grid {\n", "struct Tint {\n  int on = 0;\n};\n"
                               "struct Grid {\n  Tint tint;\n")
        write(self.root, "frontend/table/model/grid.h", planted)
        line_number = planted.split("\n").index("  Tint tint;") + 1
        code, lines = run(self.root)
        self.assertEqual(code, 1)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(f"frontend/table/model/grid.h:{line_number}: Tint: "),
                        lines[0])
        self.assertIn("defined in grid.h", lines[0])

    def test_planted_include_in_a_copy_of_the_real_tree(self):
        for top in ("spreadsheet", "platform", "c_api", "frontend"):
            if os.path.isdir(os.path.join(REPO, top)):
                shutil.copytree(os.path.join(REPO, top), os.path.join(self.root, top))
        _, today = run(self.root)
        self.assertEqual(today, [])
        plants = [
            ("spreadsheet/core/cell_value.h", '"spreadsheet/io/csv_writers.h"',
             "spreadsheet/core (core) -> spreadsheet/io (formula/formatting/io)"),
            ("frontend/table/table_control.cpp", '"c_api/handle.h"',
             "frontend/table (frontend) -> c_api (c_api)"),
            ("frontend/table/model/grid.h", "<windows.h>",
             "frontend/table/model (frontend model) -> <windows.h> (Windows header)"),
            # One upward include across each floor boundary, window and model parts.
            ("frontend/common/dwrite_helpers.h", '"frontend/table/table_control.h"',
             "frontend/common (frontend common) -> frontend/table (frontend table)"),
            ("frontend/table/table_control.cpp", '"frontend/window/main_window.h"',
             "frontend/table (frontend table) -> frontend/window (frontend window)"),
            ("frontend/common/model/logger.h", '"frontend/table/model/grid.h"',
             "frontend/common/model (frontend common) -> frontend/table/model (frontend table)"),
            ("frontend/table/model/table_save.h", '"frontend/window/model/commands.h"',
             "frontend/table/model (frontend table) -> frontend/window/model (frontend window)"),
        ]
        plants = [(rel, "#include " + include, edge) for rel, include, edge in plants]
        plants.append(("frontend/table/model/row_map.cpp", "int n = ss_collection_size(nullptr);",
                       "frontend -> c_api call outside the engine wrapper"))
        # A field of another component's grid group, in a model part and a window part.
        plants.append(("frontend/table/model/paint_damage.cpp",
                       "bool Shown(const Grid* grid) { return grid->formulaBox.visible != 0; }",
                       "frontend paint_damage -> the grid group of formula_panel"))
        plants.append(("frontend/window/status_bar.cpp",
                       "int Used(StatusBar* bar) { return bar->grid->slotsInUse; }",
                       "frontend status_bar -> the grid group of progress_slots"))
        for rel, line, edge in plants:
            with self.subTest(file=rel):
                target = os.path.join(self.root, rel)
                self.assertTrue(os.path.isfile(target))
                with open(target, encoding="utf-8") as f:
                    before = f.read()
                with open(target, "a", encoding="utf-8") as f:
                    f.write(line + "\n")
                code, lines = run(self.root)
                with open(target, "w", encoding="utf-8") as f:
                    f.write(before)
                self.assertEqual(code, 1)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(rel + ":"), lines[0])
                self.assertIn(edge, lines[0])


if __name__ == "__main__":
    unittest.main()
