#!/usr/bin/env python3
"""Checks that every project include follows the layer order of the sources.

Usage: check_layers.py [--root DIR]

Reads each #include in spreadsheet/, c_api/, frontend/ and platform/ under DIR (default: the
repository holding this script), maps the including file and the included file to their folders
and compares the edge with the table below; the front-end's model/ folders are also kept free
of Windows, Direct2D and DirectWrite headers, and only the engine wrapper's sources call the C
interface's ss_ functions, and the front-end's floors (common <- table <- window) include only
their own floor and those below it. Each group of the front-end's grid record is defined in a
component's model header and reached only by that component; the others call its functions. Prints one line per
include, call or field access that breaks it (file:line, what, the edge) and exits 1; exits 0
when there is none.
"""

import fnmatch
import os
import re
import sys

from source_tree import run_check, source_files

SOURCE_ROOTS = ("spreadsheet", "c_api", "frontend", "platform")

# Lowest first. A folder may include its own layer and every layer below it. "shared" layers are
# one unit (their folders include each other); in a "separate" layer the folders stand side by
# side and do not include each other.
LAYERS = [
    ("platform", "shared", ["platform"]),
    ("core", "shared", ["spreadsheet/core", "spreadsheet/config"]),
    ("storage", "shared", ["spreadsheet/storage", "spreadsheet/data_types"]),
    ("formula/formatting/io", "separate",
     ["spreadsheet/formula", "spreadsheet/formatting", "spreadsheet/io"]),
    ("services", "shared", ["spreadsheet/services", "spreadsheet/history"]),
    # The UI state is saved from and restored to the selection and named-range services. Macros
    # work on a workbook, which owns their manager: they sit beside the facade.
    ("api", "shared", ["spreadsheet/api", "spreadsheet/ui", "spreadsheet/macros"]),
    # The query language reads and writes the sheets of a workbook through its facade.
    ("dsl", "shared", ["spreadsheet/dsl"]),
    ("c_api", "shared", ["c_api"]),
    ("frontend", "shared", ["frontend"]),
]

# The front-end reaches the engine only through the exported C interface's header.
ONLY = {"frontend": ["frontend", "c_api/tablarium.h"]}

# The front-end's floors, lowest first: shared helpers, the table window with the panels whose
# state it owns, the main window. A floor includes its own and those below it, in its window
# part and in its model/ alike; a front-end file outside every floor has no allowed edge.
FRONTEND_FLOORS = ["frontend/common", "frontend/table", "frontend/window"]


def frontend_floor(path):
    """The index in FRONTEND_FLOORS of a front-end path, or None outside them."""
    for index, floor in enumerate(FRONTEND_FLOORS):
        if under(path, floor):
            return index
    return None


# The front-end's pure parts (frontend/<component>/model/) build natively too: they include the
# pure parts of the front-end and the C interface's header, and no Windows, Direct2D or
# DirectWrite header, not even through a project header.
MODEL_RE = re.compile(r"^frontend/[^/]+/model/")
MODEL_ALLOWED = ["c_api/tablarium.h"]
WINDOWS_HEADERS = ("windows.h", "windowsx.h", "winuser.h", "wingdi.h", "winbase.h", "winnt.h",
                   "winreg.h", "wincodec.h", "commctrl.h", "commdlg.h", "shellapi.h", "shlobj.h",
                   "objbase.h", "ole2.h", "unknwn.h", "dwmapi.h", "d2d1*.h", "d3d*.h", "dxgi*.h",
                   "dwrite*.h")

# The Sheet's sources assemble the parts it owns from the layers above it: its .cpp files, the
# header that defines those services for them (sheet.h itself only declares them), and the
# layout records, whose value-dependent formats hold a formatting condition.
_SHEET_PARTS = ["spreadsheet/formatting", "spreadsheet/formula", "spreadsheet/services/data",
                "spreadsheet/services/navigation", "spreadsheet/services/indexing"]
EXCEPTIONS = [
    ("spreadsheet/storage/sheet*.cpp", _SHEET_PARTS),
    ("spreadsheet/storage/sheet_services.h", _SHEET_PARTS),
    ("spreadsheet/storage/sheet_layout_records.h", ["spreadsheet/formatting"]),
]

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# The front-end has one door to the engine: the wrapper's sources are the only callers of the C
# interface (a call, or a function handed on by name).
ENGINE_DOOR = "frontend/table/model/engine_wrapper*.cpp"
ENGINE_CALL_RE = re.compile(r"\bss_[a-z0-9_]+\b")
STRING_RE = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'')


def code_lines(f):
    """(line number, the line without comments and string literals) of a C++ source."""
    in_block = False
    for number, line in enumerate(f, 1):
        line = STRING_RE.sub('""', line)
        code = ""
        while line:
            if in_block:
                end = line.find("*/")
                if end < 0:
                    line = ""
                else:
                    line, in_block = line[end + 2:], False
                continue
            starts = [i for i in (line.find("//"), line.find("/*")) if i >= 0]
            if not starts:
                code, line = code + line, ""
            elif line.startswith("//", min(starts)):
                code, line = code + line[:min(starts)], ""
            else:
                code, line, in_block = code + line[:min(starts)], line[min(starts) + 2:], True
        yield number, code


def engine_calls(source, full):
    """Problem lines for ss_ names used outside the engine wrapper in the front-end."""
    if not source.startswith("frontend/") or fnmatch.fnmatchcase(source, ENGINE_DOOR):
        return []
    problems = []
    with open(full, encoding="utf-8", errors="replace") as f:
        for number, code in code_lines(f):
            for name in ENGINE_CALL_RE.findall(code):
                problems.append(f"{source}:{number}: {name}: frontend -> c_api call outside the "
                                f"engine wrapper ({ENGINE_DOOR}) is not an allowed edge")
    return problems


# The grid record's groups: each value member of struct Grid whose type a front-end model header
# defines belongs to the component of that header (grid_records.h holds the records every
# component shares). Other components call the owner's functions instead of reading or writing
# the group's fields.
GRID_HEADER = "frontend/table/model/grid.h"
SHARED_RECORDS = "frontend/table/model/grid_records.h"
# Plain members that belong to a component although their type is no record of it.
GRID_GROUP_EXTRA = {"slotsInUse": "progress_slots", "slotCapacity": "progress_slots"}
# Window-side files of a component whose model header has another name.
COMPONENT_OF = {
    "animation_view": "animations", "context_menu_view": "context_menu",
    "formula_panel_view": "formula_panel", "inline_editor_view": "inline_editor",
    "replace_panel_view": "replace_panel", "search_panel_input": "search_panel",
    "search_panel_view": "search_panel",
}
STRUCT_RE = re.compile(r"^struct\s+(\w+)\s*(?:final\s*)?\{")
MEMBER_RE = re.compile(r"^\s*((?:const\s+)?[\w:]+(?:\s*<[^;]*>)?)\s*([*&]?)\s*([^;]*);")
GRID_NAME_RE = re.compile(r"\bGrid\s*(?:const\s*)?[*&]\s*(?:const\s+)?(\w+)")


def top_level_parts(text):
    """text split at the commas outside brackets."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        depth += c in "([{<"
        depth -= c in ")]}>"
        if c == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    return parts + [text[start:]]


def grid_groups(root):
    """({member of struct Grid: owning component} for the grid record's groups, problem lines for
    value members whose record grid.h defines itself instead of a component's model header)."""
    grid_path = os.path.join(root, GRID_HEADER)
    if not os.path.isfile(grid_path):
        return {}, []
    owner_of_type = {}
    for source, full in source_files(root, ["frontend"]):
        if (not MODEL_RE.match(source) or not source.endswith(".h") or
                source in (GRID_HEADER, SHARED_RECORDS)):
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            for _, code in code_lines(f):
                m = STRUCT_RE.match(code)
                if m:
                    owner_of_type[m.group(1)] = os.path.splitext(os.path.basename(source))[0]
    with open(grid_path, encoding="utf-8", errors="replace") as f:
        lines = list(code_lines(f))
    own_types = {m.group(1) for _, code in lines for m in [STRUCT_RE.match(code)] if m} - {"Grid"}
    groups, problems = dict(GRID_GROUP_EXTRA), []
    inside = False
    for number, code in lines:
        if not inside:
            inside = re.match(r"^struct\s+Grid\s*\{", code) is not None
            continue
        if code.startswith("};"):
            break
        m = MEMBER_RE.match(code)
        if not m or m.group(2):
            continue  # a pointer or reference member is no group
        words = re.findall(r"\w+", m.group(1))
        for t in words:
            if t in own_types:
                problems.append(f"{GRID_HEADER}:{number}: {m.group(1)}: a grid group's record "
                                "defined in grid.h is not an allowed edge (define it in its "
                                "component's model header)")
        owners = [owner_of_type[t] for t in words if t in owner_of_type]
        if not owners:
            continue
        for part in top_level_parts(m.group(3)):
            name = re.match(r"\s*(\w+)", part)
            if name:
                groups[name.group(1)] = owners[0]
    return groups, problems


def group_accesses(source, full, groups):
    """Problem lines for fields of the grid's groups reached from outside their component."""
    if not groups or not source.startswith("frontend/"):
        return []
    stem = os.path.splitext(os.path.basename(source))[0]
    component = COMPONENT_OF.get(stem, stem)
    with open(full, encoding="utf-8", errors="replace") as f:
        lines = list(code_lines(f))
    # The grid is reached under a name ending in "grid" (grid, control->grid) or one the file
    # declares as a Grid pointer or reference; another record's member of the same name is no
    # group.
    grid_names = {n for _, code in lines for n in GRID_NAME_RE.findall(code)}
    access = re.compile(r"\b(\w+)\s*(->|\.)\s*(" + "|".join(map(re.escape, sorted(groups))) +
                        r")\b(?!\s*\()")
    problems = []
    for number, code in lines:
        for m in access.finditer(code):
            receiver, field = m.group(1), m.group(3)
            if not (receiver in grid_names or re.fullmatch(r"\w*[gG]rid", receiver)):
                continue
            owner = groups[field]
            if owner == component:
                continue
            problems.append(f"{source}:{number}: {receiver}{m.group(2)}{field}: frontend "
                            f"{component} -> the grid group of {owner} is not an allowed edge "
                            f"(call a function of {owner})")
    return problems


def folder_of(rel_path):
    """The (layer index, folder) of a repository-relative path, or None when no layer holds it."""
    best = None
    for index, (_, _, folders) in enumerate(LAYERS):
        for folder in folders:
            if rel_path == folder or rel_path.startswith(folder + "/"):
                if best is None or len(folder) > len(best[1]):
                    best = (index, folder)
    return best


def under(path, prefix):
    return path == prefix or path.startswith(prefix + "/")


def allowed(source, target):
    """Whether the file at repository path source may include the file at path target."""
    src, dst = folder_of(source), folder_of(target)
    if src is None or dst is None:
        return False
    for pattern, targets in EXCEPTIONS:
        if fnmatch.fnmatchcase(source, pattern) and any(under(target, t) for t in targets):
            return True
    layer_name = LAYERS[src[0]][0]
    if layer_name in ONLY:
        if not any(under(target, t) for t in ONLY[layer_name]):
            return False
        if under(source, "frontend") and under(target, "frontend"):
            src_floor, dst_floor = frontend_floor(source), frontend_floor(target)
            return src_floor is not None and dst_floor is not None and dst_floor <= src_floor
        return True
    if dst[0] < src[0]:
        return True
    if dst[0] > src[0]:
        return False
    return LAYERS[src[0]][1] == "shared" or src[1] == dst[1]


def model_problem(source, text, target):
    """Why a model file may not include this, or None."""
    if not MODEL_RE.match(source):
        return None
    if target is None:
        name = text.replace("\\", "/").split("/")[-1].lower()
        if any(fnmatch.fnmatchcase(name, pattern) for pattern in WINDOWS_HEADERS):
            return f"{os.path.dirname(source)} (frontend model) -> <{text}> (Windows header)"
        return None
    if MODEL_RE.match(target) or target in MODEL_ALLOWED:
        return None
    if target.startswith("frontend/"):
        return (f"{os.path.dirname(source)} (frontend model) -> {os.path.dirname(target)} "
                "(frontend window part)")
    return None


def resolve(root, source, text, quoted):
    """The repository-relative path an include names, or None for headers outside the project."""
    if text.split("/", 1)[0] in SOURCE_ROOTS:
        return os.path.normpath(text).replace(os.sep, "/")
    if quoted:
        # A path relative to the including file, when such a file exists.
        candidate = os.path.normpath(os.path.join(os.path.dirname(source), text))
        candidate = candidate.replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def edge_label(source, target):
    names = []
    both_frontend = under(source, "frontend") and under(target, "frontend")
    for path in (source, target):
        found = folder_of(path)
        layer = LAYERS[found[0]][0] if found else "no layer"
        if both_frontend:
            floor = frontend_floor(path)
            layer = "frontend " + (FRONTEND_FLOORS[floor].split("/")[1] if floor is not None
                                   else "no floor")
        names.append(f"{os.path.dirname(path)} ({layer})")
    return " -> ".join(names)


def check(root):
    groups, problems = grid_groups(root)
    for source, full in source_files(root, SOURCE_ROOTS):
        problems.extend(engine_calls(source, full))
        problems.extend(group_accesses(source, full, groups))
        with open(full, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                target = resolve(root, source, m.group(2), m.group(1) == '"')
                spelled = line.strip()
                model = model_problem(source, m.group(2), target)
                if model is not None:
                    problems.append(f"{source}:{number}: {spelled}: {model} is not an allowed edge")
                    continue
                if target is None or allowed(source, target):
                    continue
                problems.append(f"{source}:{number}: {spelled}: "
                                f"{edge_label(source, target)} is not an allowed edge")
    return problems


if __name__ == "__main__":
    sys.exit(run_check(
        __doc__, check,
        "{count} include(s), engine call(s) or grid group access(es) break the layer order (platform <- core <- storage <- "
        "formula/formatting/io <- services <- api <- c_api <- frontend; in the front-end common <- "
        "table <- window; a grid group only in its component); see the tables in "
        "scripts/check_layers.py",
        "layers: every project include follows the layer order"))
