#!/usr/bin/python3
"""Answers questions about what a running program shows, read from its
accessibility tree (AT-SPI), so a test can find a control by what a person
sees (its role, text or hint) and click where it really is on the screen.

usage: atspi_query.py PID

Reads one JSON request per line on stdin and writes one JSON line back:
  {"path": [STEP, ...]}
A STEP matches any showing node below the previous step's match (the first
step: below the program's application node) by any of these keys:
  role         AT-SPI role name, e.g. "push button", "table cell"
  name         exact accessible name
  name_prefix  the name starts with it
  desc         exact description (Qt's tool tip)
  focused      true: only the node that has the keyboard focus
The answer lists every node matched by the last step, in tree order:
  {"ok": true, "found": [{"role", "name", "desc", "text", "x", "y", "w",
   "h", "focused", "enabled", "checked"}]}
with screen coordinates, or {"ok": false, "error": "..."}.
  {"outline": true}
answers {"ok": true, "outline": "..."}: every showing node, one a line,
indented by depth, for a test's failure message. Hidden windows
and controls are not walked, so what is found is what a person could see.
"""
import json
import sys

import pyatspi
from gi.repository import Atspi, GLib

PID = int(sys.argv[1])
MAX_DEPTH = 40


def application():
    # Whatever the bus said meanwhile (windows opened, texts changed) is
    # taken in first, and nothing of the program is kept from one request
    # to the next: every answer is read from the program as it is now.
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == PID:
                app.set_cache_mask(Atspi.Cache.NONE)
                app.clear_cache()
                return app
        except Exception:
            continue
    return None


def matches(node, step, states):
    if "role" in step and node.getRoleName() != step["role"]:
        return False
    if "name" in step and (node.name or "") != step["name"]:
        return False
    if "name_prefix" in step and not (node.name or "").startswith(step["name_prefix"]):
        return False
    if "desc" in step and (node.description or "") != step["desc"]:
        return False
    if step.get("focused") and not states.contains(pyatspi.STATE_FOCUSED):
        return False
    return True


def children(node):
    out = []
    try:
        count = node.childCount
    except Exception:
        return out
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            out.append(child)
    return out


def below(root, step):
    """Showing nodes under root matching the step, in tree order."""
    found = []

    def walk(node, depth):
        for child in children(node):
            try:
                states = child.getState()
            except Exception:
                continue
            if not states.contains(pyatspi.STATE_SHOWING):
                continue
            if matches(child, step, states):
                found.append(child)
            if depth < MAX_DEPTH:
                walk(child, depth + 1)

    walk(root, 0)
    return found


def describe(node):
    states = node.getState()
    out = {
        "role": node.getRoleName(),
        "name": node.name or "",
        "desc": node.description or "",
        "text": None,
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "enabled": states.contains(pyatspi.STATE_ENABLED),
        "checked": states.contains(pyatspi.STATE_CHECKED),
    }
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        out.update(x=e.x, y=e.y, w=e.width, h=e.height)
    except Exception:
        out.update(x=0, y=0, w=0, h=0)
    try:
        t = node.queryText()
        out["text"] = t.getText(0, t.characterCount)
    except Exception:
        pass
    return out


def outline(app):
    lines = []

    def walk(node, depth):
        for child in children(node):
            try:
                if not child.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                lines.append("%s[%s] %r %r" % ("  " * depth, child.getRoleName(), child.name or "",
                                                child.description or ""))
            except Exception:
                continue
            if depth < MAX_DEPTH and len(lines) < 400:
                walk(child, depth + 1)

    walk(app, 0)
    return "\n".join(lines)


def answer(request):
    app = application()
    if app is None:
        return {"ok": False, "error": "the program is not on the accessibility bus"}
    if request.get("outline"):
        return {"ok": True, "outline": outline(app)}
    current = [app]
    for step in request["path"]:
        nxt = []
        for root in current:
            for node in below(root, step):
                if node not in nxt:
                    nxt.append(node)
        current = nxt
        if not current:
            break
    return {"ok": True, "found": [describe(n) for n in current]}


def main():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            reply = answer(json.loads(line))
        except Exception as e:  # the tree changes while it is read
            reply = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
        sys.stdout.write(json.dumps(reply, ensure_ascii=False) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
