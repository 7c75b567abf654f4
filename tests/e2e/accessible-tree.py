#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A program's windows as a screen reader gets them: its accessible tree and its events, read
through AT-SPI (the accessibility bus that the session bus starts), one object per line:

    ROLE | NAME | STATES | VALUE

STATES lists focusable and focused; VALUE is "CURRENT MIN MAX" for an object with a value.

    accessible-tree.py tree APP       the tree of the application named APP, indented by depth
                                      (nothing when it is not on the bus)
    accessible-tree.py events APP     its events as they come, "EVENT | ROLE | NAME | DETAIL",
                                      until ended; "listening" once listening
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

STATES = (("focusable", Atspi.StateType.FOCUSABLE), ("focused", Atspi.StateType.FOCUSED))
EVENTS = (
    "object:state-changed:showing",
    "object:state-changed:focused",
    "object:property-change:accessible-name",
    "object:property-change:accessible-value",
    "window:activate",
)


def describe(obj):
    role = obj.get_role_name()
    name = obj.get_name() or ""
    states = obj.get_state_set()
    flags = ",".join(word for word, state in STATES if states.contains(state))
    value = ""
    if "Value" in obj.get_interfaces():
        value = "%g %g %g" % (
            Atspi.Value.get_current_value(obj),
            Atspi.Value.get_minimum_value(obj),
            Atspi.Value.get_maximum_value(obj),
        )
    return "%s | %s | %s | %s" % (role, name, flags, value)


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def print_tree(obj, depth):
    for i in range(obj.get_child_count()):
        child = obj.get_child_at_index(i)
        if child is None:
            continue
        print("  " * depth + describe(child))
        print_tree(child, depth + 1)


def tree(name):
    app = application(name)
    if app is not None:
        print_tree(app, 0)
    return 0


def events(name):
    def seen(event):
        try:
            source = event.source
            if source is None or source.get_application().get_name() != name:
                return
            print(
                "%s | %s | %s | %d"
                % (event.type, source.get_role_name(), source.get_name() or "", event.detail1),
                flush=True,
            )
        except gi.repository.GLib.Error:
            pass  # the object went meanwhile

    listener = Atspi.EventListener.new(seen)
    for kind in EVENTS:
        listener.register(kind)
    print("listening", flush=True)
    Atspi.event_main()
    return 0


def main(argv):
    if len(argv) != 3 or argv[1] not in ("tree", "events"):
        print(__doc__, file=sys.stderr)
        return 2
    Atspi.init()
    return tree(argv[2]) if argv[1] == "tree" else events(argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
