#!/usr/bin/python3
"""Prints, as JSON, what a screen reader finds in the application with the given process id:
its windows (role and name) and the list named by the second argument (role, and the role and
name of each item in order)."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, role, name, depth=0):
    if node is None or depth > 40:
        return None
    if node.get_role() == role and node.get_name() == name:
        return node
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), role, name, depth + 1)
        if found is not None:
            return found
    return None


def main():
    pid, list_name = int(sys.argv[1]), sys.argv[2]
    desktop = Atspi.get_desktop(0)
    app = None
    for i in range(desktop.get_child_count()):
        child = desktop.get_child_at_index(i)
        if child is not None and child.get_process_id() == pid:
            app = child
    if app is None:
        print(json.dumps({"error": "no accessible application with pid %d" % pid}))
        return 1
    windows = []
    for i in range(app.get_child_count()):
        w = app.get_child_at_index(i)
        windows.append({"role": w.get_role_name(), "name": w.get_name()})
    out = {"windows": windows}
    found = find(app, Atspi.Role.LIST, list_name)
    if found is not None:
        items = [found.get_child_at_index(i) for i in range(found.get_child_count())]
        out["list"] = {"role": found.get_role_name(),
                       "itemRoles": sorted({i.get_role_name() for i in items}),
                       "items": [i.get_name() for i in items]}
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
