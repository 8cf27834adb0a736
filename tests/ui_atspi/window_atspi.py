#!/usr/bin/python3
"""The Qt window as a screen reader reads it, through AT-SPI.

    window_atspi.py MARDIKO TS LANGUAGE

Starts MARDIKO (a copy in a folder of its own, its settings file naming a
file that is missing) on the display and session bus it is given, with Qt's
bridge switched on. Reads every control's role and name, presses Start
through the action interface, reads the message box and dismisses it, and
ends with EXIT. (The About box and the menu are read in-process by the
window tests: a menu that Qt pops up is not on the bus.) The
names expected are the program's English texts byte for byte (LANGUAGE en)
or their translations in the catalogue TS (LANGUAGE ja). Prints what a
screen reader hears, one line per control, and one line per check.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

import pyatspi

failures = 0


def check(ok, what):
    global failures
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures += 1


def catalogue(ts_path):
    texts = {}
    for context in ET.parse(ts_path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            if translation is not None and translation.get("type") != "unfinished":
                texts[(name, message.findtext("source"))] = translation.text
    return texts


def wait_for(find, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    return None


def showing_children(acc):
    return [c for c in acc if c is not None and c.getState().contains(pyatspi.STATE_SHOWING)]


def heard(acc):
    """Role and name, as a screen reader announces a control."""
    # Newer AT-SPI names the push-button role "button"; the role is the same.
    role = acc.getRoleName()
    return ("push button" if role == "button" else role, acc.name)


def press(acc):
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check("Press" in names, "%s %r can be pressed through the action interface" % heard(acc))
    if "Press" in names:
        action.doAction(names.index("Press"))


def leaves(acc):
    """The controls below acc, depth first, panels left out."""
    out = []
    for child in showing_children(acc):
        if child.getRole() in (pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER):
            out.extend(leaves(child))
        else:
            out.append(child)
    return out


def main():
    exe, ts_path, language = sys.argv[1:4]
    texts = catalogue(ts_path) if language == "ja" else {}

    def tr(context, source):
        return texts.get((context, source), source)

    work = tempfile.mkdtemp()
    try:
        program = os.path.join(work, "mardiko")
        shutil.copy(exe, program)
        missing = os.path.join(work, "missing.hex")
        with open(os.path.join(work, "mardiko.ini"), "w") as ini:
            ini.write("[Setting]\nFilename=%s\n" % missing)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        window = subprocess.Popen([program], env=env)
        try:
            run(window, program, missing, tr)
        finally:
            if window.poll() is None:
                window.kill()
                window.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % failures)
    return 0 if failures == 0 else 1


def run(window, program, missing, tr):
    def application():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "mardiko" and app.get_process_id() == window.pid and app.childCount:
                return app
        return None

    app = wait_for(application)
    check(app is not None, "the window is on the accessibility bus")
    if app is None:
        return
    main_window = app[0]
    print("window: %s %r" % heard(main_window))
    check(heard(main_window) == ("dialog", "MARDIKO"), "the window is a dialog named MARDIKO")

    expected = [
        ("push button", tr("MainWindow", "EXIT")),
        ("label", tr("MainWindow", "Hex File:")),
        ("text", tr("MainWindow", "Hex File:")),
        ("push button", tr("MainWindow", "...")),
        ("push button", tr("MainWindow", "Start")),
        ("push button", tr("MainWindow", "F/W Ver.")),
    ]
    controls = showing_children(main_window)
    for control in controls:
        print("  control: %s %r" % heard(control))
    check([heard(c) for c in controls] == expected, "every control's role and name, in template order")
    by_name = {c.name: c for c in controls if c.getRole() == pyatspi.ROLE_PUSH_BUTTON}
    field = next((c for c in controls if c.getRole() == pyatspi.ROLE_TEXT), None)
    if field is not None:
        labels = [r.getTarget(0).name for r in field.getRelationSet()
                  if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
        check(labels == [tr("MainWindow", "Hex File:")], "the path field is labelled by its label")
        text = field.queryText()
        check(text.getText(0, text.characterCount) == missing, "the path field reads the restored path")

    start = by_name.get(tr("MainWindow", "Start"))
    if start is None:
        return
    press(start)

    def alert():
        for child in app:
            if child is not None and child.getRole() == pyatspi.ROLE_ALERT:
                return child
        return None

    box = wait_for(alert)
    check(box is not None, "Start on a missing file opens an alert")
    if box is None:
        return
    print("message box: %s %r" % heard(box))
    parts = leaves(box)
    for part in parts:
        print("  control: %s %r" % heard(part))
    check([heard(p) for p in parts] ==
          [("label", tr("Messages", "file open error.")), ("push button", "OK")],
          "the alert reads its text and an OK button")
    work_buttons = [by_name[tr("MainWindow", n)] for n in ("Start", "F/W Ver.")]
    check(not any(b.getState().contains(pyatspi.STATE_SENSITIVE) for b in work_buttons),
          "while it is up, Start and F/W Ver. read as unavailable")
    ok = next((p for p in parts if p.getRole() == pyatspi.ROLE_PUSH_BUTTON), None)
    if ok is not None:
        press(ok)
    check(wait_for(lambda: None if alert() else True) is not None, "OK closes the alert")
    check(wait_for(lambda: True if all(b.getState().contains(pyatspi.STATE_SENSITIVE) for b in work_buttons)
                   else None) is not None, "then Start and F/W Ver. read as available again")

    exit_button = by_name.get(tr("MainWindow", "EXIT"))
    if exit_button is not None:
        press(exit_button)
        try:
            code = window.wait(20)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, "EXIT ends the program")


if __name__ == "__main__":
    sys.exit(main())
