#!/usr/bin/python3
"""Reads the plan editor's History tab through AT-SPI as a screen reader would.

    read_history.py PID

Prints the name of every accessible node that speaks of a day ("Mon 4 Jan: ...") or of today
("Today: ..."), one a line.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../editor/desktop"))
from find_window import application  # noqa: E402

DAY = re.compile(r"^(\w{3} \d{1,2} \w{3}|Today): ")


def names(node, found, depth=0):
    try:
        if node.name and DAY.match(node.name):
            found.append(node.name)
        if depth < 30:
            for child in node:
                if child is not None:
                    names(child, found, depth + 1)
    except Exception:
        pass
    return found


app = application(int(sys.argv[1]))
deadline = time.time() + 20
found = []
while time.time() < deadline:
    found = names(app, [])
    if len(found) >= 8:
        break
    time.sleep(0.5)
for name in found:
    print(name)
