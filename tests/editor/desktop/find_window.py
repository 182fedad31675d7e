#!/usr/bin/python3
"""Finds a program's window and a line of text in it through AT-SPI, as a screen reader does.

    find_window.py PID TITLE TEXT

Prints "role: <the window's role>" and "text: found" when a label in that window reads TEXT.
"""
import sys
import time

import pyatspi


def application(pid):
    deadline = time.time() + 20
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    sys.exit("no accessible application with pid %d" % pid)


def labels(node, depth=0):
    found = []
    try:
        if node.getRole() == pyatspi.ROLE_LABEL:
            found.append(node.name)
        if depth < 12:
            for child in node:
                if child is not None:
                    found.extend(labels(child, depth + 1))
    except Exception:
        pass
    return found


def main():
    pid, title, text = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    app = application(pid)
    deadline = time.time() + 20
    while time.time() < deadline:
        for window in app:
            if window is not None and window.name == title:
                print("role: " + window.getRoleName(), flush=True)
                if text in labels(window):
                    print("text: found", flush=True)
                else:
                    print("labels: " + " | ".join(labels(window)), flush=True)
                return
        time.sleep(0.2)
    sys.exit("no window named %r; windows: %r" % (title, [w.name for w in app if w is not None]))


if __name__ == "__main__":
    main()
