#!/usr/bin/python3
"""Finds what a program shows through its accessibility tree (AT-SPI), as a screen reader
finds it, so that end-to-end tests click a control by its name instead of a fixed point.

  a11y.py centre --pid PID --name NAME [--role ROLE] [--timeout SECONDS]
      Prints "X Y": the centre, in screen coordinates, of the first node of the program
      that shows on screen with that accessible name (and role). Waits for it up to the
      time-out; exits with 1 when it never shows.
  a11y.py focus --pid PID --name NAME [--role ROLE] [--timeout SECONDS]
      Gives the node the keyboard focus through its "SetFocus" action, the way a screen
      reader moves to it; for controls whose extents are not reliable, such as those inside
      an embedded web page (the keys then act on them).
  a11y.py focused --pid PID [--timeout SECONDS]
      Prints the node that has the keyboard focus: its role, its name and its states
      ("role|name|state,state,..."), as a screen reader announces it.
  a11y.py app-name --pid PID
      Prints the name the program gives itself in the accessibility tree.
  a11y.py tree --pid PID
      Prints every node that shows: its role, its name and its extents, indented by depth
      (for failure messages and for finding a control's name).

The program must serve the tree: Qt does with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on a
session bus that can start the accessibility bus (at-spi2-core).
"""
import argparse
import sys
import time

import pyatspi


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(node, depth=0):
    """Yields (node, depth) for node and every descendant that shows."""
    yield node, depth
    try:
        count = node.childCount
    except Exception:
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        if child is not None and showing(child):
            yield from walk(child, depth + 1)


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def find(pid, name, role):
    """The first node that shows with that name (and role), with its extents; or None."""
    app = application(pid)
    if app is None:
        return None
    for node, _ in walk(app):
        try:
            if node.name != name or (role and node.getRoleName() != role):
                continue
            box = extents(node)
        except Exception:
            continue
        if box[2] > 0 and box[3] > 0:
            return node, box
    return None


def states(node):
    names = []
    for state in node.getState().getStates():
        names.append(pyatspi.stateToString(state).replace(" ", "-"))
    return names


def focused(pid):
    """The node of the program that has the keyboard focus, or None."""
    app = application(pid)
    if app is None:
        return None
    for node, _ in walk(app):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                # The deepest focused node: a list's focused row, not the list.
                deeper = None
                for index in range(node.childCount):
                    child = node.getChildAtIndex(index)
                    if child is not None and child.getState().contains(pyatspi.STATE_FOCUSED):
                        deeper = child
                return deeper or node
        except Exception:
            continue
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["centre", "focus", "focused", "app-name", "tree"])
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--name")
    parser.add_argument("--role")
    parser.add_argument("--timeout", type=float, default=10)
    args = parser.parse_args()

    if args.command == "tree":
        app = application(args.pid)
        if app is None:
            print(f"no application with process id {args.pid} in the accessibility tree", file=sys.stderr)
            return 1
        for node, depth in walk(app):
            try:
                print(f"{'  ' * depth}{node.getRoleName()} \"{node.name}\" {extents(node)}")
            except Exception:
                continue
        return 0

    if args.command == "app-name":
        app = application(args.pid)
        if app is None:
            return 1
        print(app.name)
        return 0

    if args.command == "focused":
        deadline = time.monotonic() + args.timeout
        while True:
            node = focused(args.pid)
            if node is not None:
                try:
                    print(f"{node.getRoleName()}|{node.name}|{','.join(states(node))}")
                    return 0
                except Exception:
                    pass
            if time.monotonic() >= deadline:
                print(f"nothing of process {args.pid} has the focus", file=sys.stderr)
                return 1
            time.sleep(0.2)

    if args.name is None:
        parser.error(f"{args.command} needs --name")
    deadline = time.monotonic() + args.timeout
    while True:
        found = find(args.pid, args.name, args.role)
        if found is not None:
            node, (x, y, width, height) = found
            if args.command == "focus":
                action = node.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                if "SetFocus" in names:
                    return 0 if action.doAction(names.index("SetFocus")) else 1
                return 0 if node.queryComponent().grabFocus() else 1
            print(f"{x + width // 2} {y + height // 2}")
            return 0
        if time.monotonic() >= deadline:
            what = f"{args.role} " if args.role else ""
            print(f"no {what}\"{args.name}\" shows in the accessibility tree of process {args.pid}", file=sys.stderr)
            return 1
        time.sleep(0.2)


if __name__ == "__main__":
    sys.exit(main())
