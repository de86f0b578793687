#!/usr/bin/env python3
"""The include check: every component includes only the components below it on its arrows.

Reads every source and header of every component folder (tests, benchmarks and fuzz targets
included) and each component's CMake files, and fails naming each include line or link that a
component must not have, with the reason. The arrows are the layering the project keeps in
LAYERING.md; keep the two together. Inside the application the same holds for its own floors
(APP_ROWS, listed in the README too), and no header of the application includes itself again
through others (an include loop). Inside the notebook library its threads stand in a row the
same way (NOTEBOOK_ROWS): each folder includes only the rows below it, every file stands in a
row, and no notebook header includes itself again through others. The format library's folders
stand in a row as well (ONESTORE_ROWS), each including only itself and the rows before it, and
every sub-folder counts as a folder of its own there; counted plainly, every folder as itself
whatever rows lie in it, no two of them include each other round either.

  check_layering.py ROOT         check the tree under ROOT
  check_layering.py --self-test  show that a forbidden include fails and the allowed ones pass
  check_layering.py --self-test FOLDER  the same for the trees within one component's folder
"""

import pathlib
import re
import sys
import tempfile

# Component name -> folder.
FOLDERS = {
    "base": "base",
    "onestore": "onestore",
    "draw": "draw",
    "relay": "relay",
    "notebook": "notebook",
    "canvas": "canvas",
    "ui": "ui",
    "crash": "crash-report",
    "app": "quillmere",
}

# Who may include whom.
ARROWS = {
    "base": set(),
    "onestore": {"base"},
    "draw": {"base"},
    "relay": {"base"},
    "notebook": {"base", "onestore", "relay"},
    "canvas": {"base", "draw", "onestore"},
    "ui": {"base", "draw"},
    "crash": {"base"},
    "app": {"base", "canvas", "crash", "draw", "notebook", "onestore", "ui"},
}

# Single headers a component may include although their component is not on its arrows.
EXCEPTIONS = {
    ("ui", "onestore"): {"onestore/exguid/exguid.hpp"},
}

REASONS = {
    ("onestore", "notebook"): "the format knows no notebooks",
    ("onestore", "canvas"): "the format knows no screen",
    ("onestore", "ui"): "the format knows no screen",
    ("onestore", "draw"): "the format knows no screen",
    ("onestore", "app"): "the format knows no application",
    ("draw", "onestore"): "the renderer knows no notes",
    ("draw", "notebook"): "the renderer knows no notes",
    ("draw", "canvas"): "the renderer is below the page",
    ("draw", "ui"): "the renderer is below the toolkit",
    ("ui", "notebook"): "the toolkit knows no notes",
    ("ui", "canvas"): "the toolkit is below pages",
    ("ui", "onestore"): "the toolkit knows no notes: only the ExGuid header, for its id keys",
    ("notebook", "canvas"): "storage knows no screen",
    ("notebook", "ui"): "storage knows no screen",
    ("notebook", "draw"): "storage knows no screen",
    ("notebook", "app"): "storage knows no application",
    ("canvas", "app"): "pages know no application",
    ("canvas", "notebook"): "the editor hands edits up, it does not store them",
}
for other in FOLDERS:
    if other != "base":
        REASONS[("base", other)] = "the base knows no component above it"

# The application's own floors, lowest first: a file under quillmere/ belongs to the first row
# one of whose paths it starts with (the rest is the window row: the state, the window, the
# panes, their tests and benchmarks). A row includes itself and the rows below it on its arrows.
APP_ROWS = [
    ("core", ["quillmere/error.", "quillmere/plain."], set()),
    ("navigation", ["quillmere/navigation/"], {"core"}),
    ("settings", ["quillmere/settings/"], {"core", "navigation"}),
    ("events", ["quillmere/events.hpp"], {"core", "settings"}),
    ("platform", ["quillmere/platform/"], {"core", "events"}),
    ("jobs", ["quillmere/jobs."], {"core", "events", "platform"}),
    ("access", ["quillmere/access/"], {"core"}),
    ("library", ["quillmere/library/", "quillmere/watch/"], {"core", "jobs"}),
    ("session", ["quillmere/session/"], {"library"}),
    ("replay", ["quillmere/replay/"], {"jobs", "settings"}),
    ("window", ["quillmere/"], {"access", "replay", "session"}),
]
APP_REASONS = {
    ("platform", "window"): "the platform knows no state: it posts the continuation it was given",
    ("events", "window"): "the events know no state: they carry continuations to it",
    ("events", "replay"): "the events stand below the replay that rides on them",
    ("platform", "jobs"): "the platform stands below the jobs that post through it",
}


def app_row(relative):
    """The application row of a path relative to the root (with forward slashes)."""
    for row, paths, _ in APP_ROWS:
        if any(relative.startswith(path) for path in paths):
            return row
    return None


def rows_below(rows):
    """Each row and every row it may include, directly or through others."""
    direct = {row: set(arrows) for row, _, arrows in rows}
    below = {}
    for row, _, _ in rows:
        seen, todo = set(), list(direct[row])
        while todo:
            other = todo.pop()
            if other not in seen:
                seen.add(other)
                todo.extend(direct[other])
        below[row] = seen
    return below


def row_faults(rows):
    """Rows whose arrows reach a row that does not stand before them: those could make a loop."""
    faults, seen = [], set()
    for row, _, arrows in rows:
        faults += [f"row {row} may include {other}, which does not stand below it"
                   for other in sorted(arrows - seen)]
        seen.add(row)
    return faults


APP_BELOW = rows_below(APP_ROWS)


def app_fault(relative, header):
    """Why a file of the application may not include one of its headers; None when it may."""
    row, other = app_row(relative), app_row(header)
    if row is None or other is None or other == row or other in APP_BELOW[row]:
        return None
    why = APP_REASONS.get((row, other), f"{other} is not below {row} in the application")
    return f"the application's {row} includes its {other}: {why}"


def include_loops(root, headers, kind="include loop"):
    """Every include loop among one component's headers, each once, as printable lines.

    headers maps a header (relative path) to the headers of ours it includes; the same serves
    for folders and the folders they include."""
    loops, done, path = [], set(), []

    def visit(header):
        if header in path:
            cycle = path[path.index(header):] + [header]
            loops.append(f"{kind}: " + " -> ".join(cycle))
            return
        if header in done:
            return
        path.append(header)
        for other in headers.get(header, []):
            visit(other)
        path.pop()
        done.add(header)

    for header in sorted(headers):
        visit(header)
    return loops


# The notebook library's threads in a row, lowest first, as APP_ROWS: a file under notebook/
# belongs to the first row one of whose paths it starts with, and a source or header in none of
# them is a fault of its own, so that a new file is given its place. The background thread runs
# sessions, a session runs the sync thread, that thread runs the pass, the pass works through
# the replica, the replica through the section thread, and the section thread keeps the cache;
# no include runs back up the row. The folders' names are older than the row: working/ is the
# section thread, worker/ the sync thread, sync/ the pass.
NOTEBOOK_ROWS = [
    ("task", ["notebook/task/"], set()),
    ("core", ["notebook/error.", "notebook/now.", "notebook/connection.", "notebook/stray.",
              "notebook/sqlite/", "notebook/discover/", "notebook/location/"], set()),
    ("cache", ["notebook/images/", "notebook/schema/", "notebook/queue/", "notebook/merge/",
               "notebook/resolve/", "notebook/open.", "notebook/published."], {"core"}),
    ("section thread", ["notebook/section_thread/"], {"cache", "task"}),
    ("replica", ["notebook/replica.", "notebook/open_replica.", "notebook/seed.",
                 "notebook/migrate/"], {"section thread"}),
    ("pass", ["notebook/sync/"], {"replica"}),
    ("sync thread", ["notebook/sync_thread/"], {"pass"}),
    ("session", ["notebook/session/"], {"sync thread"}),
    ("background", ["notebook/background/"], {"session"}),
    ("tests", ["notebook/tests/", "notebook/bench/", "notebook/fuzz/"], {"background"}),
]
NOTEBOOK_REASONS = {
    ("section thread", "sync thread"): "the section thread wakes the sync thread through the "
                                       "task signal, it does not know it",
    ("pass", "session"): "the pass reports to the sync thread, it knows no sessions",
    ("sync thread", "session"): "the sync thread sends its events up, it knows no sessions",
    ("session", "background"): "a session waits on the background's cache hold, it does not "
                               "know the background thread",
    ("replica", "pass"): "the engine works on the replica, the replica does not carry it",
}


NOTEBOOK_BELOW = rows_below(NOTEBOOK_ROWS)


def notebook_row(relative):
    """The notebook row of a path relative to the root (with forward slashes)."""
    for row, paths, _ in NOTEBOOK_ROWS:
        if any(relative.startswith(path) for path in paths):
            return row
    return None


def notebook_folder(relative):
    """The folder a notebook file counts in for folder loops: its folder under notebook/, or, for
    a file at notebook/'s top, the row it stands in there."""
    parts = relative.split("/")
    if len(parts) > 2:
        return "/".join(parts[:2]) + "/"
    return f"notebook/ ({notebook_row(relative)})"


def notebook_fault(relative, header):
    """Why a file of the notebook library may not include one of its headers; None when it may."""
    row, other = notebook_row(relative), notebook_row(header)
    if other is None:
        return f"{header} stands in no row of the notebook (NOTEBOOK_ROWS)"
    if row is None or other == row or other in NOTEBOOK_BELOW[row]:
        return None
    why = NOTEBOOK_REASONS.get((row, other), f"the {other} is not below the {row}")
    return f"the notebook's {row} includes its {other}: {why}"


# The format library's folders in a row, lowest first: a file under onestore/ stands in the row of
# the longest path it starts with, and includes only its own row and the rows before it; a source
# or header in no row is a fault. The vocabulary (the store's errors and identifier tables) is a
# folder of its own under everything that reads bytes. A folder may lie in two rows, its words
# below and its work above, as the JSON error beside the vocabulary; such a folder counts once per
# row for the rows' folder loops, and once as itself for the plain ones. A
# sub-folder is a folder of its own, in loops and in rows: the rich text and the ink stand under
# the page that holds them, the operation model under the differencing and the writer that apply
# operations through it, the operations' errors and content bytes and the text attributes under
# the section, and the page changes that work on a section above it.
ONESTORE_ROWS = [
    ("vocabulary", ["onestore/vocabulary/", "onestore/json/error."]),
    ("identity", ["onestore/exguid/"]),
    ("bytes", ["onestore/bytes/", "onestore/text/"]),
    ("json", ["onestore/json/"]),
    ("store", ["onestore/store/"]),
    ("properties", ["onestore/properties/"]),
    ("files", ["onestore/files/"]),
    ("objects", ["onestore/objects/"]),
    ("revisions", ["onestore/revisions/"]),
    ("commit", ["onestore/commit/"]),
    ("writer", ["onestore/write/"]),
    ("new files", ["onestore/create/", "onestore/identity/"]),
    ("document", ["onestore/document/"]),
    ("editable view", ["onestore/active/"]),
    ("edits", ["onestore/edit/"]),
    ("rich text", ["onestore/page/text/"]),
    ("ink", ["onestore/page/ink/"]),
    ("page model", ["onestore/page/", "onestore/outline/", "onestore/paragraph/",
                    "onestore/tree/", "onestore/toc/", "onestore/formatting/attribute/"]),
    ("operation words", ["onestore/op/error/", "onestore/op/content/"]),
    ("pages", ["onestore/pages/"]),
    ("protection", ["onestore/protected_/"]),
    ("section", ["onestore/section/"]),
    ("section changes", ["onestore/pages/changes/", "onestore/insertion/"]),
    ("operations", ["onestore/op/"]),
    ("operation model", ["onestore/op/model/"]),
    ("differencing", ["onestore/op/lower/"]),
    ("formatting", ["onestore/formatting/"]),
    ("operation writer", ["onestore/op/apply/"]),
    ("tests", ["onestore/fuzz/", "onestore/tests/", "onestore/bench/"]),
]
ONESTORE_REASONS = {
    ("section", "operation writer"): "the operation writer works on the section, the section does "
                                     "not know it",
    ("section", "operations"): "the section takes the operations' errors from below, not the "
                               "operations",
    ("protection", "operations"): "protection takes the operations' content bytes from below, not "
                                  "the operations",
    ("rich text", "page model"): "the page holds rich text, the text does not know the page",
    ("operation model", "differencing"): "differencing applies its operations through the model, "
                                         "the model does not know it",
    ("operation model", "operation writer"): "the writer builds on the operation model, the model "
                                             "does not know it",
}
ONESTORE_ORDER = {row: number for number, (row, _) in enumerate(ONESTORE_ROWS)}


def onestore_row(relative):
    """The format row of a path relative to the root: that of the longest path it starts with."""
    best, length = None, -1
    for row, paths in ONESTORE_ROWS:
        for path in paths:
            if relative.startswith(path) and len(path) > length:
                best, length = row, len(path)
    return best


def onestore_folder(relative):
    """The folder a format file counts in for folder loops, every sub-folder on its own, with its
    row when paths of two rows lie in it."""
    folder = relative.rsplit("/", 1)[0] + "/"
    split = {row for row, paths in ONESTORE_ROWS for path in paths
             if path.startswith(folder) and path != folder and "/" not in path[len(folder):]}
    row = onestore_row(relative)
    return f"{folder} ({row})" if split and row is not None else folder


def onestore_fault(relative, header):
    """Why a file of the format library may not include one of its headers; None when it may."""
    row, other = onestore_row(relative), onestore_row(header)
    if other is None:
        return f"{header} stands in no row of the format (ONESTORE_ROWS)"
    if row is None or ONESTORE_ORDER[other] <= ONESTORE_ORDER[row]:
        return None
    why = ONESTORE_REASONS.get((row, other)) or f"the {other} is not below the {row}"
    return f"the format's {row} includes its {other}: {why}"


# Counted plainly, every folder as itself, the format's folders include each other round nowhere:
# a folder split by rows hides a loop through its two halves.


def strong_groups(graph):
    """The groups of two or more nodes that all reach each other, each sorted (Tarjan)."""
    order, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        order[node] = low[node] = len(order)
        stack.append(node)
        on_stack.add(node)
        for other in sorted(graph.get(node, ())):
            if other not in order:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], order[other])
        if low[node] == order[node]:
            group = []
            while True:
                other = stack.pop()
                on_stack.discard(other)
                group.append(other)
                if other == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(set(graph) | {other for others in graph.values() for other in others}):
        if node not in order:
            visit(node)
    return sorted(groups)


def shortest_loop(graph, group, start):
    """The shortest way from start back to itself within group (breadth first, sorted)."""
    came_from, todo = {start: None}, [start]
    while todo:
        node = todo.pop(0)
        for other in sorted(graph.get(node, ())):
            if other == start:
                way = [node]
                while came_from[way[-1]] is not None:
                    way.append(came_from[way[-1]])
                return way[::-1] + [start]
            if other in group and other not in came_from:
                came_from[other] = node
                todo.append(other)
    return [start]


def plain_folder_loops(graph, row_loops):
    """The format's plain-folder loops, as printable lines, one a group of folders that reach each
    other: a shortest loop through its first folder that no loop of the rows' folders (named
    already) holds. A group all of whose folders those hold is passed over."""
    named = {re.sub(r" \(.*\)$", "", folder)
             for line in row_loops for folder in line.split(": ", 1)[1].split(" -> ")}
    loops = []
    for group in strong_groups(graph):
        unnamed = [folder for folder in group if folder not in named]
        if unnamed:
            loop = shortest_loop(graph, set(group), unnamed[0])
            loops.append("plain-folder loop: " + " -> ".join(loop))
    return loops


# Per library in rows: the row of a path, the folder it counts in for folder loops, the fault of
# an include, and the rows' name in a fault.
ROWED = {
    "notebook": (notebook_row, notebook_folder, notebook_fault, "the notebook (NOTEBOOK_ROWS)"),
    "onestore": (onestore_row, onestore_folder, onestore_fault, "the format (ONESTORE_ROWS)"),
}

BY_FOLDER = {folder: name for name, folder in FOLDERS.items()}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/([^"]+)"')
# quillmere::canvas, quillmere_onestore_testing and the like in CMake files.
LINK = re.compile(r"\bquillmere(?:::|_)([a-z]+)(?:_testing)?\b")
SOURCES = {".cpp", ".hpp", ".h", ".cc", ".inc"}


def reason(component, other):
    return REASONS.get((component, other), f"{other} is not below {component} on its arrows")


def check(root):
    """Every forbidden include or link under root, as printable lines."""
    root = pathlib.Path(root)
    faults = []
    app_headers = {}
    # The libraries whose folders stand in rows: their headers and folders, for the loops.
    row_headers = {component: {} for component in ROWED}
    row_folders = {component: {} for component in ROWED}
    plain_folders = {component: {} for component in ROWED}
    for component, folder in FOLDERS.items():
        top = root / folder
        if not top.is_dir():
            continue
        for path in sorted(top.rglob("*")):
            if not path.is_file() or "build" in path.relative_to(root).parts[:1]:
                continue
            relative = path.relative_to(root)
            if path.suffix in SOURCES:
                lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
                name = relative.as_posix()
                if component in ROWED and ROWED[component][0](name) is None:
                    faults.append(f"{relative}: stands in no row of {ROWED[component][3]}")
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match or match.group(1) not in BY_FOLDER:
                        continue
                    other = BY_FOLDER[match.group(1)]
                    header = f"{match.group(1)}/{match.group(2)}"
                    if other == component == "app":
                        if path.suffix in {".hpp", ".h", ".inc"}:
                            app_headers.setdefault(name, []).append(header)
                        if why := app_fault(name, header):
                            faults.append(f"{relative}:{number}: {why}")
                        continue
                    if other == component and component in ROWED:
                        _, folder_of, fault_of, _ = ROWED[component]
                        if path.suffix in {".hpp", ".h", ".inc"}:
                            row_headers[component].setdefault(name, []).append(header)
                        here, there = folder_of(name), folder_of(header)
                        if here != there:
                            row_folders[component].setdefault(here, set()).add(there)
                        here, there = name.rsplit("/", 1)[0] + "/", header.rsplit("/", 1)[0] + "/"
                        if here != there:
                            plain_folders[component].setdefault(here, set()).add(there)
                        if why := fault_of(name, header):
                            faults.append(f"{relative}:{number}: {why}")
                        continue
                    if other == component or other in ARROWS[component]:
                        continue
                    if header in EXCEPTIONS.get((component, other), set()):
                        continue
                    faults.append(f"{relative}:{number}: {component} includes {header}: "
                                  f"{reason(component, other)}")
            elif path.name == "CMakeLists.txt" or path.suffix == ".cmake":
                lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
                for number, line in enumerate(lines, 1):
                    code = line.split("#", 1)[0]
                    for match in LINK.finditer(code):
                        other = match.group(1)
                        if other not in FOLDERS or other == component:
                            continue
                        if other in ARROWS[component]:
                            continue
                        faults.append(f"{relative}:{number}: {component} links quillmere::{other}: "
                                      f"{reason(component, other)}")
    loops = []
    for component in ROWED:
        folder_loops = include_loops(root, {folder: sorted(others)
                                            for folder, others in row_folders[component].items()},
                                     "folder loop")
        loops += include_loops(root, row_headers[component]) + folder_loops
        if component == "onestore":
            loops += plain_folder_loops(plain_folders[component], folder_loops)
    return (row_faults(APP_ROWS) + row_faults(NOTEBOOK_ROWS) + faults +
            include_loops(root, app_headers) + loops)


def found_in(files):
    """What the check finds in a scratch tree holding `files` (relative path -> text)."""
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        return check(root)


def self_test(only=None):
    """Trees with allowed and forbidden includes of each kind: only the forbidden fail. `only`
    names a component folder: then just the trees that lie within it are tried."""
    trees = [
        ({
            "ui/lib/id.hpp": '#include "onestore/exguid/exguid.hpp"\n#include "draw/x.hpp"\n',
            "ui/widgets/w.cpp": '#include "onestore/page/page.hpp"\n',
            "draw/a.cpp": '#include "base/os/file.hpp"\n  #  include "canvas/b.hpp"\n',
            "base/c.hpp": "#include <vector>\n#include \"base/d.hpp\"\n",
            "canvas/CMakeLists.txt": "target_link_libraries(x PUBLIC quillmere::onestore)\n"
                                     "# quillmere::notebook in a comment\n"
                                     "target_link_libraries(y PRIVATE quillmere_notebook_testing)\n",
            # The application's floors: the platform and the events never reach the state.
            "quillmere/platform/loop.hpp": '#include "quillmere/events.hpp"\n',
            "quillmere/platform/dialogs_sdl.cpp": '#include "quillmere/platform/loop.hpp"\n'
                                                  '#include "quillmere/state.hpp"\n',
            "quillmere/events.hpp": '#include "quillmere/error.hpp"\n'
                                    '#include "quillmere/replay/step.hpp"\n',
            "quillmere/replay/step.hpp": '#include "quillmere/settings/settings.hpp"\n',
            "quillmere/state.hpp": '#include "quillmere/pane.hpp"\n'
                                   '#include "quillmere/platform/loop.hpp"\n',
            "quillmere/pane.hpp": '#include "quillmere/state.hpp"\n',
        }, [
            "canvas/CMakeLists.txt:3: canvas links quillmere::notebook: "
            "the editor hands edits up, it does not store them",
            "draw/a.cpp:2: draw includes canvas/b.hpp: the renderer is below the page",
            "ui/widgets/w.cpp:1: ui includes onestore/page/page.hpp: "
            "the toolkit knows no notes: only the ExGuid header, for its id keys",
            "quillmere/platform/dialogs_sdl.cpp:2: the application's platform includes its "
            "window: the platform knows no state: it posts the continuation it was given",
            "quillmere/events.hpp:2: the application's events includes its replay: "
            "the events stand below the replay that rides on them",
            "include loop: quillmere/pane.hpp -> quillmere/state.hpp -> quillmere/pane.hpp",
        ]),
        # A platform header or the events header that reaches for the state, with no loop
        # around it: the rows alone refuse them.
        ({
            "quillmere/platform/dialogs.hpp": '#include "quillmere/events.hpp"\n'
                                              '#include "quillmere/state.hpp"\n',
            "quillmere/events.hpp": '#include "quillmere/state.hpp"\n',
            "quillmere/state.hpp": '#include "quillmere/error.hpp"\n',
        }, [
            "quillmere/platform/dialogs.hpp:2: the application's platform includes its window: "
            "the platform knows no state: it posts the continuation it was given",
            "quillmere/events.hpp:1: the application's events includes its window: "
            "the events know no state: they carry continuations to it",
        ]),
        # The notebook's threads: each includes the rows below it, never one above. The section
        # thread reaches the sync thread's signal in task/, not the sync thread itself; a pass
        # file knows no session; every file stands in a row; no header loop.
        ({
            "notebook/section_thread/thread.cpp": '#include "notebook/task/signal.hpp"\n'
                                           '#include "notebook/queue/queue.hpp"\n'
                                           '#include "notebook/sync_thread/sync_thread.hpp"\n',
            "notebook/sync/pass.cpp": '#include "notebook/replica.hpp"\n'
                                      '#include "notebook/section_thread/section_thread.hpp"\n'
                                      '#include "notebook/session/section.hpp"\n',
            "notebook/sync_thread/loop.hpp": '#include "notebook/sync/events.hpp"\n',
            "notebook/session/section.hpp": '#include "notebook/sync_thread/loop.hpp"\n'
                                            '#include "notebook/error.hpp"\n',
            "notebook/background/loop.cpp": '#include "notebook/session/section.hpp"\n'
                                            '#include "notebook/connection.hpp"\n',
            "notebook/replica.hpp": '#include "notebook/section_thread/section_thread.hpp"\n'
                                    '#include "notebook/sync/remote.hpp"\n',
            "notebook/tests/sync/pass_test.cpp": '#include "notebook/background/background.hpp"\n',
            "notebook/lost.cpp": '#include "notebook/error.hpp"\n',
            "notebook/merge/order.hpp": '#include "notebook/merge/index.hpp"\n',
            "notebook/merge/index.hpp": '#include "notebook/merge/order.hpp"\n',
            # Two folders of one row that include each other through sources alone.
            "notebook/queue/queue.cpp": '#include "notebook/schema/schema.hpp"\n',
            "notebook/schema/schema.cpp": '#include "notebook/queue/queue.hpp"\n',
        }, [
            "notebook/section_thread/thread.cpp:3: the notebook's section thread includes its sync "
            "thread: the section thread wakes the sync thread through the task signal, "
            "it does not know it",
            "notebook/sync/pass.cpp:3: the notebook's pass includes its session: "
            "the pass reports to the sync thread, it knows no sessions",
            "notebook/replica.hpp:2: the notebook's replica includes its pass: "
            "the engine works on the replica, the replica does not carry it",
            "notebook/lost.cpp: stands in no row of the notebook (NOTEBOOK_ROWS)",
            "include loop: notebook/merge/index.hpp -> notebook/merge/order.hpp "
            "-> notebook/merge/index.hpp",
            "folder loop: notebook/queue/ -> notebook/schema/ -> notebook/queue/",
            # The wrong-way includes above close loops between folders as well.
            "folder loop: notebook/ (replica) -> notebook/section_thread/ "
            "-> notebook/sync_thread/ -> notebook/sync/ -> notebook/ (replica)",
            "folder loop: notebook/section_thread/ -> notebook/sync_thread/ -> notebook/sync/ "
            "-> notebook/section_thread/",
            "folder loop: notebook/sync_thread/ -> notebook/sync/ -> notebook/session/ "
            "-> notebook/sync_thread/",
        ]),
        # The format's folders: the section takes the operations' errors from below and the
        # operation writer works on the section, never the other way; ExGuid stands under the
        # store it is parsed with, the vocabulary under the bytes; every file stands in a row; no
        # header or folder loop.
        ({
            "onestore/section/section.hpp": '#include "onestore/op/error/error.hpp"\n'
                                            '#include "onestore/op/apply/writer.hpp"\n',
            "onestore/op/apply/writer.cpp": '#include "onestore/section/live.hpp"\n'
                                            '#include "onestore/formatting/formatted.hpp"\n',
            # Sub-folders count on their own: the operation model reaching up into differencing
            # and the writer, the rich text into the page that holds it.
            "onestore/op/model/text.cpp": '#include "onestore/op/model/link.hpp"\n'
                                          '#include "onestore/op/lower/lower.hpp"\n'
                                          '#include "onestore/op/apply/link.hpp"\n',
            "onestore/op/lower/lower.cpp": '#include "onestore/op/model/model.hpp"\n',
            "onestore/page/text/text.hpp": '#include "onestore/page/shared_box.hpp"\n',
            "onestore/protected_/rekey.cpp": '#include "onestore/op/content/content.hpp"\n'
                                             '#include "onestore/op/op.hpp"\n',
            "onestore/exguid/exguid.hpp": '#include "onestore/store/store.hpp"\n',
            "onestore/exguid/exguid.cpp": '#include "onestore/vocabulary/error.hpp"\n',
            "onestore/store/store.hpp": '#include "onestore/vocabulary/error.hpp"\n'
                                        '#include "onestore/bytes/cursor.hpp"\n',
            "onestore/bytes/cursor.hpp": '#include "onestore/vocabulary/error.hpp"\n',
            # The words reaching back up into what reads them.
            "onestore/vocabulary/fail.hpp": '#include "onestore/bytes/cursor.hpp"\n',
            "onestore/store/header.hpp": '#include "onestore/exguid/exguid.hpp"\n',
            "onestore/tests/section/section_test.cpp": '#include "onestore/op/apply/apply.hpp"\n',
            "onestore/lost/lost.cpp": '#include "onestore/vocabulary/error.hpp"\n',
            "onestore/page/page.hpp": '#include "onestore/page/reader.hpp"\n'
                                      '#include "onestore/page/text/text.hpp"\n',
            "onestore/page/reader.hpp": '#include "onestore/page/page.hpp"\n',
            # Two folders of one row that include each other through sources alone.
            "onestore/page/page.cpp": '#include "onestore/toc/toc.hpp"\n',
            "onestore/toc/toc.cpp": '#include "onestore/page/page.hpp"\n',
            # A sub-folder and its folder of one row that include each other.
            "onestore/page/math/math.cpp": '#include "onestore/page/paragraphs.hpp"\n',
            "onestore/page/paragraphs.cpp": '#include "onestore/page/math/math.hpp"\n',
        }, [
            "onestore/section/section.hpp:2: the format's section includes its operation writer: "
            "the operation writer works on the section, the section does not know it",
            "onestore/protected_/rekey.cpp:2: the format's protection includes its operations: "
            "protection takes the operations' content bytes from below, not the operations",
            "onestore/exguid/exguid.hpp:1: the format's identity includes its store: "
            "the store is not below the identity",
            "onestore/lost/lost.cpp: stands in no row of the format (ONESTORE_ROWS)",
            "include loop: onestore/page/page.hpp -> onestore/page/reader.hpp "
            "-> onestore/page/page.hpp",
            "folder loop: onestore/page/ -> onestore/toc/ -> onestore/page/",
            "folder loop: onestore/page/ -> onestore/page/math/ -> onestore/page/",
            "onestore/op/model/text.cpp:2: the format's operation model includes its "
            "differencing: differencing applies its operations through the model, the model does "
            "not know it",
            "onestore/op/model/text.cpp:3: the format's operation model includes its operation "
            "writer: the writer builds on the operation model, the model does not know it",
            "onestore/page/text/text.hpp:1: the format's rich text includes its page model: "
            "the page holds rich text, the text does not know the page",
            # The wrong-way includes above close loops between folders as well.
            "folder loop: onestore/op/lower/ -> onestore/op/model/ -> onestore/op/lower/",
            "folder loop: onestore/page/ -> onestore/page/text/ -> onestore/page/",
            "folder loop: onestore/op/apply/ -> onestore/section/ -> onestore/op/apply/",
            "folder loop: onestore/exguid/ -> onestore/store/ -> onestore/exguid/",
            "onestore/vocabulary/fail.hpp:1: the format's vocabulary includes its bytes: "
            "the bytes is not below the vocabulary",
            "folder loop: onestore/bytes/ -> onestore/vocabulary/ -> onestore/bytes/",
        ]),
        # Counted plainly: json/ lies in two rows, so the rows' folders see no loop between its
        # words and bytes/, but json/ and bytes/ include each other.
        ({
            "onestore/bytes/reader.cpp": '#include "onestore/json/error.hpp"\n',
            "onestore/json/parse.cpp": '#include "onestore/bytes/cursor.hpp"\n',
        }, [
            "plain-folder loop: onestore/bytes/ -> onestore/json/ -> onestore/bytes/",
        ]),
    ]
    if faults := row_faults(NOTEBOOK_ROWS) + row_faults(APP_ROWS):
        print("\n".join(faults))
        return 1
    if row_faults([("low", ["a/"], {"high"}), ("high", ["b/"], {"low"})]) != [
            "row low may include high, which does not stand below it"]:
        print("a row that includes one above it went unnoticed")
        return 1
    if only:
        trees = [(files, want) for files, want in trees
                 if all(name.startswith(only + "/") for name in files)]
    for files, want in trees:
        got = found_in(files)
        if sorted(got) != sorted(want):
            print("the include check found\n  " + "\n  ".join(got) +
                  "\nwhere it should find\n  " + "\n  ".join(want))
            return 1
    print("the include check refuses the forbidden includes and links and passes the rest")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if argv[1:2] == ["--self-test"] and len(argv) == 3:
        return self_test(argv[2])
    if len(argv) != 2:
        print(__doc__)
        return 2
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include lines or links break the layering")
        return 1
    print("every include and link follows the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
