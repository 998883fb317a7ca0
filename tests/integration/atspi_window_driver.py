#!/usr/bin/python3
"""Drives the window program through the accessibility bus by accessible names and roles only.

Started by atspi_window_test.sh inside a session bus of its own. It starts the window program,
then, as a screen-reader user would: reads the headline, checks that every focusable element of
each screen has a specific role and a name, goes to the locations, chooses a location, connects and
hears "Connected", disconnects, and turns a switch of the settings screen. --dump prints the tree of
each screen instead of only checking it.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

# Roles that say nothing of what an element is or does.
GENERIC_ROLES = {
    pyatspi.ROLE_UNKNOWN, pyatspi.ROLE_INVALID, pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL,
    pyatspi.ROLE_REDUNDANT_OBJECT, pyatspi.ROLE_EXTENDED,
}
TIMEOUT = 25.0

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def pump(seconds):
    """Lets the bus deliver events for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def wait_for(condition, what, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = condition()
        except Exception:  # a node that went away while it was read
            value = None
        if value:
            return value
        pump(0.1)
    fail("timed out waiting for " + what)
    return None


def states(node):
    return set(node.getState().getStates())


def walk(node, showing_only=True):
    """Every node under `node` (itself included), depth first in the tree's order."""
    out = []
    stack = [node]
    while stack:
        current = stack.pop()
        if current is None:
            continue
        try:
            st = states(current)
        except Exception:
            continue
        if showing_only and current is not node and pyatspi.STATE_SHOWING not in st:
            continue
        out.append(current)
        try:
            children = [current.getChildAtIndex(i) for i in range(current.childCount)]
        except Exception:
            children = []
        stack.extend(reversed(children))
    return out


def find(root, name, role=None, exact=True):
    for node in walk(root):
        try:
            n = node.name or ""
            if (n == name if exact else name in n) and (role is None or node.getRole() == role):
                return node
        except Exception:
            continue
    return None


def texts(root):
    """The names, in reading order, of the nodes that show text (static text and labels)."""
    out = []
    for node in walk(root):
        try:
            if node.getRole() in (pyatspi.ROLE_STATIC, pyatspi.ROLE_LABEL) and node.name:
                out.append(node.name)
        except Exception:
            continue
    return out


def press(node):
    """Runs the element's press (or toggle) action, as a screen reader's activate command does."""
    action = node.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    for wanted in ("press", "click", "toggle", "activate"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return
    fail("%r offers no press action (%r)" % (node.name, names))


def describe(node):
    try:
        st = states(node)
        flags = [pyatspi.stateToString(s) for s in st
                 if s in (pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED, pyatspi.STATE_CHECKED,
                          pyatspi.STATE_SELECTED, pyatspi.STATE_EXPANDED,
                          pyatspi.STATE_EXPANDABLE, pyatspi.STATE_SENSITIVE)]
        actions = []
        try:
            a = node.queryAction()
            actions = [a.getName(i) for i in range(a.nActions)]
        except NotImplementedError:
            pass
        return "[%s] %r %r %s %s" % (node.getRoleName(), node.name, node.description or "",
                                      " ".join(flags), actions)
    except Exception as error:
        return "(gone: %s)" % error


def dump(root, title):
    print("--- " + title, flush=True)
    for node in walk(root):
        depth = 0
        parent = node
        while parent is not None and parent != root:
            parent = parent.parent
            depth += 1
        print("  " * depth + describe(node), flush=True)


def check_focusable(root, screen):
    """Every focusable element shown has a specific role and a name."""
    for node in walk(root):
        try:
            st = states(node)
            if pyatspi.STATE_FOCUSABLE not in st:
                continue
            role = node.getRole()
            if role in GENERIC_ROLES:
                fail("%s: focusable element with the generic role %s: %s" %
                     (screen, node.getRoleName(), describe(node)))
            if not (node.name or "").strip():
                fail("%s: focusable element without a name: %s" % (screen, describe(node)))
        except Exception:
            continue


class Events:
    """Name changes and announcements heard on the bus."""

    def __init__(self):
        self.heard = []
        pyatspi.Registry.registerEventListener(self.on_event, "object:property-change:accessible-name",
                                               "object:announcement", "object:text-changed")

    def on_event(self, event):
        try:
            if event.type.startswith("object:property-change:accessible-name"):
                if event.source.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC):
                    self.heard.append(event.source.name)
            elif event.type.startswith("object:announcement"):
                self.heard.append(str(event.any_data))
        except Exception:
            pass


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window-program", required=True)
    parser.add_argument("--service-dir", required=True)
    parser.add_argument("--api-url", required=True)
    parser.add_argument("--ca-file", required=True)
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--service-record", required=True)
    parser.add_argument("--service-control", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--dump", action="store_true")
    args = parser.parse_args()

    with open(args.log, "w") as log:
        window = subprocess.Popen(
            [args.window_program, "--service-dir", args.service_dir, "--api-url", args.api_url,
             "--ca-file", args.ca_file, "--state-dir", args.state_dir],
            stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        run(args, window)
    finally:
        if window.poll() is None:
            os.killpg(window.pid, signal.SIGTERM)
            try:
                window.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(window.pid, signal.SIGKILL)
                window.wait()
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all passed")
    return 0


def role_named(root, role, name, exact=True):
    return lambda: find(root, name, role, exact)


def run(args, window):
    events = Events()
    app = wait_for(lambda: find_application(window.pid), "the window on the accessibility bus")
    if app is None:
        return
    frame = wait_for(lambda: next((c for c in (app.getChildAtIndex(i) for i in range(app.childCount))
                                   if c is not None and pyatspi.STATE_SHOWING in states(c)), None),
                     "the window")
    if frame is None:
        return

    # Home: the headline, what protects the user, and a location chosen by default.
    headline = wait_for(role_named(frame, pyatspi.ROLE_LABEL, "Not connected"), "the headline")
    wait_for(lambda: find(frame, "Change location", pyatspi.ROLE_PUSH_BUTTON), "a default location")
    pump(1)
    shown = texts(frame)
    for expected in ("Your world. More private.", "YOUR LOCATION", "Tunnel", "Not established",
                     "Selected protocol", "VPN exit", "Not verified", "Recent locations",
                     "Your protection", "Kill switch", "Connection activity"):
        if expected not in shown:
            fail("home: no text %r in the tree (texts: %r)" % (expected, shown))
    order = [t for t in shown if t in ("Your world. More private.", "YOUR LOCATION",
                                       "Recent locations", "Connection activity")]
    if order != sorted(order, key=["Your world. More private.", "YOUR LOCATION",
                                   "Recent locations", "Connection activity"].index):
        fail("home: texts out of reading order: %r" % order)
    focused = [n for n in walk(frame) if pyatspi.STATE_FOCUSED in states(n)]
    if not focused or focused[0].name != "Connect" or focused[0].getRole() != pyatspi.ROLE_PAGE_TAB:
        fail("home: the window opens with the focus on %r, not on the first navigation item" %
             [describe(n) for n in focused])
    links = [n for n in walk(frame) if n.getRole() == pyatspi.ROLE_LINK]
    if len(links) != 3:
        fail("home: %d promotion links, not 3" % len(links))
    if args.dump:
        dump(frame, "home")
    check_focusable(frame, "home")

    # Locations, by the navigation item.
    press(find(frame, "Locations", pyatspi.ROLE_PAGE_TAB))
    tab = wait_for(lambda: (lambda n: n if n and pyatspi.STATE_SELECTED in states(n) else None)(
        find(frame, "Locations", pyatspi.ROLE_PAGE_TAB)), "the Locations item marked selected")
    wait_for(role_named(frame, pyatspi.ROLE_LABEL, "Where to next?"), "the locations screen")
    lst = wait_for(role_named(frame, pyatspi.ROLE_LIST, "Locations"), "the list of locations")
    rows = wait_for(lambda: [n for n in walk(lst) if n.getRole() == pyatspi.ROLE_LIST_ITEM and
                             pyatspi.STATE_SENSITIVE in states(n)], "the list's location items")
    if args.dump:
        dump(frame, "locations")
    check_focusable(frame, "locations")
    for name, role in (("Search locations", pyatspi.ROLE_TEXT),
                       ("ALL LOCATIONS", None), ("FAVOURITES", None),
                       ("Refresh locations", pyatspi.ROLE_PUSH_BUTTON)):
        if find(frame, name, role) is None:
            fail("locations: no %r in the tree" % name)
    if not rows:
        return
    first = rows[0]
    if not first.name or "," not in first.name:
        fail("locations: the first row's name %r does not say what it shows" % first.name)
    star = next((first.getChildAtIndex(i) for i in range(first.childCount)), None)
    if star is None or star.name != "Favourite":
        fail("locations: the first row has no favourite button")
    chosen = first.name.split(",")[0]
    country = chosen.split(" · ")[0]
    press(first)

    # Back home with the chosen location: connect, hear "Connected", disconnect.
    wait_for(lambda: find(frame, "Connect", pyatspi.ROLE_PAGE_TAB) and
             pyatspi.STATE_SELECTED in states(find(frame, "Connect", pyatspi.ROLE_PAGE_TAB)),
             "home again after choosing a row")
    wait_for(role_named(frame, pyatspi.ROLE_LABEL, country), "the chosen location on home")
    connect = wait_for(lambda: next((n for n in walk(frame) if n.name == "Connect" and
                                     n.getRole() == pyatspi.ROLE_PUSH_BUTTON and
                                     pyatspi.STATE_SENSITIVE in states(n)), None),
                       "the Connect button enabled")
    heard_before = len(events.heard)
    press(connect)
    if not wait_for(lambda: "Connected" in events.heard[heard_before:], "hearing \"Connected\""):
        print("heard: %r; texts: %r" % (events.heard[heard_before:], texts(frame)))
    heard = events.heard[heard_before:]
    if heard.count("Connected") != 1:
        fail("home: \"Connected\" announced %d times, not once: %r" %
             (heard.count("Connected"), heard))
    wait_for(role_named(frame, pyatspi.ROLE_LABEL, "Verified"), "the tunnel line reading Verified")
    check_focusable(frame, "home, connected")
    disconnect = wait_for(role_named(frame, pyatspi.ROLE_PUSH_BUTTON, "Disconnect"),
                          "the Disconnect button")
    press(disconnect)
    wait_for(lambda: "Not connected" in events.heard[heard_before:], "hearing \"Not connected\"")

    # Settings: the readiness line, and a switch turned by its action.
    press(find(frame, "Settings", pyatspi.ROLE_PAGE_TAB))
    wait_for(role_named(frame, pyatspi.ROLE_LABEL, "Make it yours"), "the settings screen")
    wait_for(role_named(frame, pyatspi.ROLE_LABEL,
                        "Ready · The QuillmereVPN service is running and secure."),
             "the readiness line")
    # The service stops: the window checks it again on its own once the link closes, and checking
    # it by hand as well changes nothing more. Each change of the readiness line is announced once.
    heard_before = len(events.heard)
    with open(args.service_control, "w") as control:
        control.write("stop\n")
    wait_for(lambda: any(l.startswith("control ") for l in open(args.service_record)),
             "the service simulator to stop")
    press(find(frame, "Check service", pyatspi.ROLE_PUSH_BUTTON))
    if not wait_for(lambda: any(h.startswith(("Not ready", "Unavailable"))
                                for h in events.heard[heard_before:]),
                    "hearing the readiness line change"):
        print("heard: %r" % events.heard[heard_before:])
    pump(1.0)  # room for a second announcement of the same line, were there one
    changes = [h for h in events.heard[heard_before:] if h.startswith(("Not ready", "Unavailable", "Ready"))]
    repeated = [a for a, b in zip(changes, changes[1:]) if a == b]
    if not changes or repeated:
        fail("settings: the readiness line's changes were not each announced once: %r" % changes)
    if args.dump:
        dump(frame, "settings")
    check_focusable(frame, "settings")
    about = find(frame, "About QuillmereVPN", pyatspi.ROLE_PUSH_BUTTON)
    if about is None:
        fail("settings: \"About QuillmereVPN\" is no button")
    switch = find(frame, "Kill switch", None)
    switch = next((n for n in walk(frame) if n.name == "Kill switch" and
                   pyatspi.STATE_FOCUSABLE in states(n)), None)
    if switch is None:
        fail("settings: no \"Kill switch\" switch")
        return
    was = pyatspi.STATE_CHECKED in states(switch)
    press(switch)
    wait_for(lambda: (pyatspi.STATE_CHECKED in states(switch)) != was, "the kill switch to turn")


if __name__ == "__main__":
    sys.exit(main())
