#!/usr/bin/env python3
"""Drives the shipped 32-bit exe the way a user does, on a display of its own, against the stand-in
service: typing into its boxes, clicking its cards and menus, reading the screen and the clipboard.
Run by scripts/x86-e2e, inside the network of its own that scripts/x86-exec --net gives it, so
the stand-in can listen on the exe's built-in origin. Each step waits for what the user would see,
with a bound, and says what it saw when it fails."""

import base64
import hashlib
import hmac
import json
import re
import os
import ssl
import struct
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
EXE = os.environ["VELQUIN_X86_EXE"]
STATE = os.environ["VELQUIN_X86_STATE"]  # the stand-in's folder: ca.pem, control-token
ORIGIN = os.environ["VELQUIN_X86_ORIGIN"]
OUT = os.environ["VELQUIN_X86_OUT"]  # screenshots and the exported backup go here
EMAIL, PASSWORD = "demo@velquin.test", "velquin-demo-2fa"
BACKUP_PASSWORD = "quarry-backup-pass-2026"
NEW_CODE = "otpauth://totp/Quarry%20Lab:ops@quarry.test?secret=JBSWY3DPEHPK3PXP&issuer=Quarry%20Lab"

# Where the user clicks, relative to the main window's client area at 96 DPI: the menu bar's
# titles, and the code on a card as a fraction of the card's height (its left colour strip).
FILE_MENU = (40, 18)
ACCOUNT_MENU = (192, 18)
CODE_X, CODE_AT = 140, 0.70


class Failure(Exception):
    pass


def log(text):
    print(f"x86 e2e: {text}", flush=True)


def wait_until(what, seconds, probe):
    """Polls `probe` until it returns something true; fails with what it last returned."""
    deadline = time.monotonic() + seconds
    last = None
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not seen within {seconds} s (last: {last!r})")
        time.sleep(0.2)


def xdotool(*args, check=True):
    run = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True)
    if check and run.returncode != 0:
        raise Failure(f"xdotool {' '.join(map(str, args))}: {run.stderr.strip()}")
    return run.stdout.strip()


def windows_named(pattern):
    out = xdotool("search", "--onlyvisible", "--name", pattern, check=False)
    return [int(w) for w in out.split()]


def open_with(what, action):
    """Does `action` and waits for the window it opens (a menu, a box, a dialog) to show."""
    before = set(windows_named(""))
    action()
    return wait_until(what, 30, lambda: [w for w in windows_named("") if w not in before])


def geometry(window):
    values = dict(
        line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).splitlines() if "=" in line
    )
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def click(window, x, y):
    wx, wy, _, _ = geometry(window)
    xdotool("mousemove", wx + x, wy + y)
    xdotool("click", 1)


def type_text(text):
    xdotool("type", "--delay", 40, text)


def key(*names):
    xdotool("key", "--delay", 80, *names)


def screenshot(name):
    """The whole screen as (width, height, RGB bytes); also kept as OUT/name.png."""
    subprocess.run(["import", "-window", "root", os.path.join(OUT, name + ".png")], check=True)
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:  # P6, width, height, maximum, each after white space
        while ppm[pos : pos + 1].isspace():
            pos += 1
        start = pos
        while not ppm[pos : pos + 1].isspace():
            pos += 1
        fields.append(ppm[start:pos])
    return int(fields[1]), int(fields[2]), ppm[pos + 1 :]


def colour_box(shot, rect, colour):
    """Bounding box and count of the pixels of exactly `colour` ("#RRGGBB") inside rect."""
    width, _, pixels = shot
    x0, y0, w, h = rect
    want = bytes.fromhex(colour.lstrip("#"))
    count, box = 0, None
    for y in range(y0, y0 + h):
        row = pixels[(y * width + x0) * 3 : (y * width + x0 + w) * 3]
        x = row.find(want)
        while x != -1:
            if x % 3 == 0:
                px, count = x0 + x // 3, count + 1
                box = (px, y, px, y) if box is None else (min(box[0], px), min(box[1], y), max(box[2], px), max(box[3], y))
            x = row.find(want, x + 1)
    return count, box


def clipboard():
    run = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True)
    return run.stdout if run.returncode == 0 else ""


def put_on_clipboard(text):
    # xclip keeps serving the selection from a child process until another program takes it.
    subprocess.run(["xclip", "-selection", "clipboard"], input=text, text=True, check=True, stderr=subprocess.DEVNULL)


def control(path, body=None):
    context = ssl.create_default_context(cafile=os.path.join(STATE, "ca.pem"))
    with open(os.path.join(STATE, "control-token")) as f:
        token = f.read().strip()
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(ORIGIN + path, data=data, headers={"X-Control-Token": token})
    if data is not None:
        request.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(request, context=context, timeout=10) as answer:
        return json.load(answer)


def seed_secret(item_id):
    with open(os.path.join(ROOT, "tools", "devservice", "seed.json")) as f:
        for item in json.load(f)["accounts"][0]["items"]:
            if item["id"] == item_id:
                return item
    raise Failure(f"no item {item_id} in the seed")


def totp(item, at):
    """The RFC 6238 code of a seed item at Unix time `at`."""
    key_bytes = base64.b32decode(item["secret"] + "=" * (-len(item["secret"]) % 8))
    digest = getattr(hashlib, item.get("algorithm", "SHA1").lower())
    mac = hmac.new(key_bytes, struct.pack(">Q", int(at) // item.get("period", 30)), digest).digest()
    offset = mac[-1] & 15
    value = (struct.unpack(">I", mac[offset : offset + 4])[0] & 0x7FFFFFFF) % 10 ** item.get("digits", 6)
    return str(value).zfill(item.get("digits", 6))


def requests_to(path, since):
    return [r for r in control(f"/__control/log?since={since}")["requests"] if r["path"] == path]


def focus(window):
    """Gives `window` the keyboard focus and waits until X says it has it: keys typed before
    that go nowhere."""
    def has_focus():
        xdotool("windowfocus", window, check=False)
        return xdotool("getwindowfocus", check=False) == str(window)

    wait_until("the keyboard focus", 30, has_focus)


def input_colour():
    """The edit boxes' fill in the default theme, as the source defines it."""
    with open(os.path.join(ROOT, "session", "records.h")) as f:
        found = re.search(r'std::string Input = "(#[0-9A-Fa-f]{6})"', f.read())
    if not found:
        raise Failure("session/records.h no longer names the default theme's input colour")
    return found.group(1)


def input_boxes_shown(shot, rect):
    """True while the sign-in screen's two edit boxes (about 360 x 44 each) are on the screen."""
    return colour_box(shot, rect, input_colour())[0] >= 2 * 300 * 30


def main_window():
    found = windows_named("^Velquin$")
    return found[0] if found else None


def run():
    env = dict(os.environ)
    app = subprocess.Popen(["/usr/lib/wine/wine", EXE], env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(OUT, "exe.log"), "w"))
    try:
        steps(app)
    except BaseException:
        try:
            screenshot("failure")
            names = [xdotool("getwindowname", w, check=False) for w in windows_named(".")]
            log(f"windows on the screen at the failure: {names}; the exe {'runs' if app.poll() is None else 'exited with ' + str(app.returncode)}")
        except Exception as e:  # the report must not hide the failure itself
            log(f"no picture of the failure: {e}")
        if app.poll() is None:
            app.kill()
        raise
    return 0


def steps(app):
    log("starting " + os.path.basename(EXE))
    started = time.monotonic()
    window = wait_until("the main window", 90, main_window)
    log(f"main window up after {time.monotonic() - started:.1f} s")

    log("signing in by typing")
    wx, wy, ww, wh = geometry(window)
    wait_until("the sign-in screen's boxes", 60, lambda: input_boxes_shown(screenshot("sign-in"), (wx, wy, ww, wh)))
    focus(window)
    type_text(EMAIL)
    key("Tab")
    type_text(PASSWORD)
    key("Return")

    items = wait_until("the stand-in's list", 10, lambda: control("/__control/items")["items"])
    first, second = items[0], items[1]

    def cards_painted():
        shot = screenshot("signed-in")
        a = colour_box(shot, (wx, wy, ww, wh), first["color"])
        b = colour_box(shot, (wx, wy, ww, wh), second["color"])
        return (a, b) if a[0] >= 200 and b[0] >= 200 else None

    (_, strip), _ = wait_until("the first two cards in their colours", 60, cards_painted)
    log(f"cards painted ({first['title']} at y {strip[1]}..{strip[3]})")

    log("clicking the first card's code")
    x = CODE_X
    y = strip[1] - wy + int((strip[3] - strip[1]) * CODE_AT)
    clicked = time.time()
    click(window, x, y)
    secret = seed_secret(first["id"])
    period = secret.get("period", 30)
    expected = {totp(secret, clicked), totp(secret, clicked - period), totp(secret, clicked + period)}
    got = wait_until("the code on the clipboard", 15, lambda: (clipboard().strip() in expected) and clipboard().strip())
    if got != totp(secret, clicked) and got != totp(secret, time.time()):
        log(f"the copied code {got} belongs to a neighbouring period (the click met a code change)")
    log(f"copied {got}, the stand-in's code")

    log("adding a code from an otpauth:// link on the clipboard")
    put_on_clipboard(NEW_CODE)
    focus(window)
    key("ctrl+v")
    wait_until("the Add Code form", 30, lambda: windows_named("^Add Code$"))
    screenshot("add-code")
    key("Return")
    added = wait_until(
        "the new code in the stand-in's list", 30,
        lambda: [i for i in control("/__control/items")["items"] if i.get("issuer") == "Quarry Lab" or "Quarry" in i.get("title", "")],
    )
    log(f"added \"{added[0].get('title')}\"")

    log("exporting a backup")
    backup = os.path.join(OUT, "export.velquin")
    if os.path.exists(backup):
        os.remove(backup)
    wait_until("the form gone", 30, lambda: not windows_named("^Add Code$"))
    open_with("the File menu", lambda: click(window, *FILE_MENU))
    key("Up", "Up", "Return")  # from the bottom: Exit, then Export Encrypted Backup...
    wait_until("the export form", 30, lambda: windows_named("Export Encrypted Backup"))
    type_text(BACKUP_PASSWORD)
    key("Tab")
    type_text(BACKUP_PASSWORD)
    key("Return")
    dialog = wait_until("the save dialog", 30, lambda: windows_named("^Save"))
    focus(dialog[0])
    type_text("Z:" + backup.replace("/", "\\"))
    saved = open_with("the saved message", lambda: key("Return"))
    wait_until("the backup file", 60, lambda: os.path.exists(backup) and os.path.getsize(backup) > 64)
    with open(backup, "rb") as f:
        header = f.read(8)
    if header != b"VQBACKUP":
        raise Failure(f"the exported file starts with {header!r}, not a backup's header")
    log(f"backup saved ({os.path.getsize(backup)} bytes)")
    focus(saved[0])
    key("Return")
    wait_until("the saved message closed", 30, lambda: saved[0] not in windows_named(""))

    log("signing out")
    since = control("/__control/log")["last_seq"]
    open_with("the Account menu", lambda: click(window, *ACCOUNT_MENU))
    question = open_with("the sign-out question", lambda: key("Up", "Return"))  # the last item: Log Out
    focus(question[0])
    key("Return")  # "Log out of this device?" answers Yes by default
    wait_until("the sign-out request", 30, lambda: requests_to("/native/logout/", since))

    def signed_out():
        shot = screenshot("signed-out")
        rect = (wx, wy, ww, wh)
        return colour_box(shot, rect, first["color"])[0] == 0 and input_boxes_shown(shot, rect)

    wait_until("the sign-in screen without cards", 30, signed_out)
    log("signed out")

    log("closing")
    focus(window)
    key("alt+F4")
    try:
        code = app.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure("the exe was still running 60 s after Alt+F4")
    if code != 0:
        raise Failure(f"the exe exited with {code}")
    log("closed with exit code 0")


if __name__ == "__main__":
    try:
        sys.exit(run())
    except Failure as failure:
        print(f"x86 e2e: FAILED: {failure}", file=sys.stderr, flush=True)
        sys.exit(1)
