#!/usr/bin/env python3
"""Prints the folder-level include graph of src/: the rooms in their layers, every arrow between two rooms
(how many #include lines make it, and from which files when they are few), the arrows that run against
the layering, and what platform/ holds. docs/architecture.md shows its output.

    scripts/include-graph.py [SRC_DIR]
"""
import collections
import os
import re
import sys

# The layering the architecture means; every room of src/ must be in one of them.
LAYERS = [
    ("programs", ["app", "packages/tool", "presentation/render"]),
    ("adapters", ["desktop/qt", "desktop/session", "desktop/wayland", "desktop/x11", "media", "packages/authoring",
                  "storage"]),
    ("logic", ["shell", "editor", "history", "presentation", "packages", "schedule", "catalogue"]),
    ("interfaces", ["platform"]),
]
# What platform/ may not include: FFmpeg, xcb/X11, Wayland, GLib/GIO, Qt D-Bus.
FORBIDDEN = re.compile(r'#include\s*<(libav|libsw|xcb/|X11/|wayland-|gio/|glib|QDBus|QtDBus)')
INCLUDE = re.compile(r'^\s*#include\s+"([^"]+)"', re.M)
FEW = 3


def room_of(path):
    folder = os.path.dirname(path)
    return folder if folder else "."


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    src = os.path.normpath(src)
    files = {}
    for root, _, names in os.walk(src):
        for name in names:
            if name.endswith((".h", ".cpp", ".c")):
                path = os.path.relpath(os.path.join(root, name), src)
                with open(os.path.join(root, name), encoding="utf-8") as text:
                    files[path] = text.read()

    layer_of = {room: index for index, (_, rooms) in enumerate(LAYERS) for room in rooms}
    rooms = sorted({room_of(path) for path in files})
    unplaced = [room for room in rooms if room not in layer_of]
    if unplaced:
        sys.exit("rooms in no layer: " + ", ".join(unplaced))

    arrows = collections.defaultdict(list)  # (from, to) -> including files
    for path, text in files.items():
        for included in INCLUDE.findall(text):
            if included in files and room_of(included) != room_of(path):
                arrows[(room_of(path), room_of(included))].append(os.path.basename(path))

    counts = collections.Counter(room_of(path) for path in files)

    # The layers as boxes, with the includes from each layer to the ones below it.
    between = collections.Counter()
    for (frm, to), makers in arrows.items():
        between[(layer_of[frm], layer_of[to])] += len(makers)
    inner = max(len("  ".join(members)) for _, members in LAYERS) + 4
    for index, (name, members) in enumerate(LAYERS):
        title = f" {name} "
        print("┌" + title.center(inner, "─") + "┐")
        print("│" + "  ".join(members).center(inner) + "│")
        print("└" + "─" * inner + "┘")
        above = [f"{between[(index, upper)]} up to {LAYERS[upper][0]}" for upper in range(index)
                 if between[(index, upper)]]
        if above:
            print(" " * (inner // 2) + "▲  " + ", ".join(above) + " (see below)")
        below = [f"{between[(index, lower)]} to {LAYERS[lower][0]}" for lower in range(index + 1, len(LAYERS))
                 if between[(index, lower)]]
        if below:
            print(" " * (inner // 2) + "│  " + ", ".join(below))
            print(" " * (inner // 2) + "▼")
    print()
    print("Rooms, top to bottom (an arrow is an #include; it should point down or sideways):\n")
    width = max(len(room) for room in rooms) + 2
    for index, (name, members) in enumerate(LAYERS):
        print(f"  {name.upper()}")
        for room in members:
            targets = sorted({to for (frm, to) in arrows if frm == room}, key=lambda to: (layer_of[to], to))
            line = ", ".join(f"{to} {len(arrows[(room, to)])}" for to in targets) or "(nothing of ours)"
            print(f"  │ {room:<{width}}{counts[room]:>3} files  ──▶ {line}")
        if index + 1 < len(LAYERS):
            print("  │\n  ▼")
    print()

    def listing(title, pairs):
        print(title)
        for frm, to in sorted(pairs):
            makers = sorted(set(arrows[(frm, to)]))
            shown = ", ".join(makers) if len(makers) <= FEW else f"{len(makers)} files"
            print(f"  {frm} ──▶ {to}  ({shown})")
        if not pairs:
            print("  none")
        print()

    listing("Arrows that point up, against the layering:",
            [(frm, to) for (frm, to) in arrows if layer_of[to] < layer_of[frm]])
    listing("Between adapters:",
            [(frm, to) for (frm, to) in arrows if layer_of[to] == layer_of[frm] == 1])

    logic = {room for room, layer in layer_of.items() if layer == 2}
    concrete = sorted((frm, to) for (frm, to) in arrows if frm in logic and layer_of[to] < 2)
    print("Logic rooms that include an adapter or a program: "
          + (", ".join(f"{frm} ──▶ {to} ({', '.join(sorted(set(arrows[(frm, to)])))})" for frm, to in concrete)
             if concrete else "none"))

    platform = sorted(path for path in files if room_of(path) == "platform")
    bad = [path for path in platform if FORBIDDEN.search(files[path])]
    lines = sum(files[path].count("\n") for path in platform)
    print(f"platform/: {len(platform)} files, {lines} lines; FFmpeg, X11, Wayland, GLib or D-Bus includes: "
          + (", ".join(bad) if bad else "none"))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
