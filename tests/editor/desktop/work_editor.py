#!/usr/bin/python3
"""Works the plan editor through AT-SPI as a screen reader user would.

    work_editor.py PID TOGGLE_TITLE PICKER_TITLE KEY

Toggles the check box named TOGGLE_TITLE with its Toggle action, then focuses the interval
combo box in the row of PICKER_TITLE and presses KEY (Up or Down) with xdotool. Prints what it found:
"checkboxes: <names>", "toggled: <name>", "combo: <name before>", "combo after: <name>".
"""
import subprocess
import sys
import time

import pyatspi


def application(pid):
    deadline = time.time() + 20
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    sys.exit("no accessible application with pid %d" % pid)


def find_all(node, role):
    found = []
    try:
        if node.getRole() == role:
            found.append(node)
        for child in node:
            if child is not None:
                found.extend(find_all(child, role))
    except Exception:
        pass
    return found


def wait_for(app, role, name, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        for node in find_all(app, role):
            if node.name == name:
                return node
        time.sleep(0.2)
    sys.exit("no %s named %r; found %r" % (role, name, [n.name for n in find_all(app, role)]))


def do_named_action(node, wanted):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    for i, name in enumerate(names):
        if name.lower() == wanted.lower():
            actions.doAction(i)
            return
    sys.exit("no %s action on %r: %r" % (wanted, node.name, names))


def wait_focused(node, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return
        time.sleep(0.1)
    sys.exit("%r did not take the focus" % node.name)


def main():
    pid, toggle_title, picker_title, key = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    app = application(pid)
    wait_for(app, pyatspi.ROLE_CHECK_BOX, toggle_title)
    print("checkboxes: " + "|".join(n.name for n in find_all(app, pyatspi.ROLE_CHECK_BOX)), flush=True)

    do_named_action(wait_for(app, pyatspi.ROLE_CHECK_BOX, toggle_title), "Toggle")
    print("toggled: " + toggle_title, flush=True)

    row = wait_for(app, pyatspi.ROLE_CHECK_BOX, picker_title).parent
    combos = [c for c in row if c is not None and c.getRole() == pyatspi.ROLE_COMBO_BOX]
    if len(combos) != 1:
        sys.exit("the row of %r has %d combo boxes" % (picker_title, len(combos)))
    combo = combos[0]
    print("combo: %s | %s" % (combo.name, combo.description), flush=True)
    if not combo.queryComponent().grabFocus():
        # Qt's combo box offers no focus action: focus the row's check box and Tab on, as a
        # keyboard user does.
        toggle = wait_for(app, pyatspi.ROLE_CHECK_BOX, picker_title)
        if not toggle.queryComponent().grabFocus():
            sys.exit("neither the combo box nor its check box takes the focus")
        wait_focused(toggle)
        subprocess.run(["xdotool", "key", "Tab"], check=True)
    wait_focused(combo)
    print("focused: %s" % combo.name, flush=True)
    subprocess.run(["xdotool", "key", key], check=True)
    before = combo.name
    deadline = time.time() + 10
    while combo.name == before and time.time() < deadline:
        time.sleep(0.1)
    print("combo after: " + combo.name, flush=True)


if __name__ == "__main__":
    main()
