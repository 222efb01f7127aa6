"""Driving the windowed programs under Xvfb, as a user would: the mouse and
the keyboard through xdotool, screenshots through ImageMagick's import.

    from gui_harness import Display, GuiProgram, smoke

    with Display() as display:
        with GuiProgram(display, [program], env) as gui:
            gui.wait_window("AccountMode")
            gui.click("AccountMode", "choice_1")
            gui.type_into("AccountMode", "text", "/srv/db/")
            gui.click("AccountMode", "ok")

The programs run in test mode: each appends a snapshot of its shown windows
to a trace file whenever one changes (window and control names, texts,
values, states and screen rectangles), so the harness knows where to click
and what the program shows, and a failed wx assertion ends the program.
The hidden option "--smoke-window=NAME" opens one window and prints its
geometry with the layout faults found (smoke()).
"""
import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import time

BUILD = pathlib.Path(os.environ.get("ORVEL_BUILD", "build/release"))
# Screenshots and traces stay with the test output in the build folder.
OUTPUT = BUILD / "test-output" / "gui"

LANGUAGES = {"en": "C.UTF-8", "ja": "ja_JP.UTF-8"}


def _wait(condition, timeout, interval=0.02):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval)


class Display:
    """A private X server (Xvfb) on a free display number."""

    def __init__(self, width=1280, height=1024):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def env(self, base=None, language="en"):
        env = dict(base if base is not None else os.environ)
        env.update(DISPLAY=self.name, NO_AT_BRIDGE="1", GDK_BACKEND="x11",
                   GTK_A11Y="none", LANG=LANGUAGES[language], LC_ALL="", LC_MESSAGES="")
        return env

    def xdotool(self, *args):
        subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=30,
                       env=self.env(), stdout=subprocess.DEVNULL)

    def screenshot(self, path, rect=None):
        """The screen, or a rectangle [x, y, w, h] of it, as a PNG file."""
        path = pathlib.Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        args = ["import", "-display", self.name, "-window", "root"]
        if rect is not None:
            args += ["-crop", "%dx%d+%d+%d" % (rect[2], rect[3], rect[0], rect[1]), "+repage"]
        subprocess.run(args + [str(path)], check=True, timeout=30)
        return path

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Window:
    def __init__(self, data):
        self.data = data
        self.name = data["name"]
        self.title = data["title"]
        self.rect = data["rect"]
        self.controls = {c["name"]: c for c in data["controls"]}

    def control(self, name):
        return self.controls.get(name)

    def texts(self):
        """Every label and value shown, for checks of what the user reads."""
        out = [self.title]
        for c in self.data["controls"]:
            for key in ("label", "value"):
                if isinstance(c.get(key), str):
                    out.append(c[key])
        return out


class GuiProgram:
    """A windowed program in test mode on a Display."""

    def __init__(self, display, argv, env, language="en", name="program", user=None):
        """`user`: the account to run the program as (through runuser), for
        tests whose program changes what belongs to its user."""
        self.display = display
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="gui-"))
        self.trace = self.work / "trace.jsonl"
        self.log_path = self.work / ("%s.log" % name)
        self._log = open(self.log_path, "wb")
        run_env = display.env(env, language)
        run_env.update(ORVEL_GUI_TEST="1", ORVEL_GUI_TRACE=str(self.trace))
        # The user's own settings (a program's profile) stay with the run,
        # unless the test names a folder for them.
        if run_env.get("XDG_CONFIG_HOME") == os.environ.get("XDG_CONFIG_HOME"):
            run_env["XDG_CONFIG_HOME"] = str(self.work / "config")
        argv = [str(a) for a in argv]
        if user is not None:
            shutil.chown(self.work, user)
            argv = ["runuser", "-u", user, "--"] + argv
        self.proc = subprocess.Popen(argv, env=run_env,
                                     stdin=subprocess.DEVNULL, stdout=self._log,
                                     stderr=subprocess.STDOUT)
        self._trace_size = -1
        self._windows = []

    # What is shown ---------------------------------------------------------

    def windows(self):
        """The shown windows of the newest snapshot."""
        try:
            size = self.trace.stat().st_size
        except FileNotFoundError:
            return []
        if size != self._trace_size:
            with open(self.trace, "rb") as f:
                if size > 65536:
                    f.seek(size - 65536)
                lines = f.read().decode(errors="replace").splitlines()
            for line in reversed(lines):
                try:
                    self._windows = [Window(w) for w in json.loads(line)["windows"]]
                    break
                except (ValueError, KeyError):
                    continue
            self._trace_size = size
        return self._windows

    def window(self, name):
        for w in reversed(self.windows()):
            if w.name == name:
                return w
        return None

    def top_name(self):
        ws = self.windows()
        return ws[-1].name if ws else None

    def wait_window(self, name, timeout=20, condition=None):
        """The named window once it is shown (and `condition(window)` holds);
        the trace settles first, so that its places are where it was drawn."""
        def ready():
            self._check_alive()
            w = self.window(name)
            if w is None or (condition is not None and not condition(w)):
                return None
            return w
        w = _wait(ready, timeout)
        if w is None:
            raise AssertionError("window %s not shown; windows: %s\n%s" % (
                name, [x.name for x in self.windows()], self.output()))
        self._settle()
        return self.window(name)

    def wait_gone(self, name, timeout=20):
        if _wait(lambda: self.window(name) is None or self.proc.poll() is not None,
                 timeout) is None:
            raise AssertionError("window %s still shown" % name)

    def _settle(self, quiet=0.15, timeout=5):
        deadline = time.monotonic() + timeout
        last = None
        since = time.monotonic()
        while time.monotonic() < deadline:
            try:
                size = self.trace.stat().st_size
            except FileNotFoundError:
                size = 0
            if size != last:
                last, since = size, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
            time.sleep(0.02)

    def _check_alive(self):
        if self.proc.poll() is not None and not self.windows():
            raise AssertionError("program ended (%s):\n%s" % (self.proc.returncode, self.output()))

    # Acting ---------------------------------------------------------------

    def _center(self, window, control):
        w = self.wait_window(window, condition=lambda w: (
            w.control(control) is not None and w.control(control)["enabled"]))
        x, y, width, height = w.control(control)["rect"]
        return x + width // 2, y + height // 2

    def click(self, window, control):
        x, y = self._center(window, control)
        self.display.xdotool("mousemove", x, y, "click", "1")
        self._settle()

    def click_tab(self, window, label):
        w = self.wait_window(window)
        tabs = w.control("tabs")["tabs"]
        tab = next(t for t in tabs if t["label"] == label)
        self.display.xdotool("mousemove", tab["center"][0], tab["center"][1],
                             "click", "1")
        self._settle()

    def type_into(self, window, control, text):
        """Replaces a field's text as typed by the user."""
        x, y = self._center(window, control)
        self.display.xdotool("mousemove", x, y, "click", "1")
        self.display.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        if text:
            self.display.xdotool("type", "--delay", "5", text)
        # A busy machine can leave the program a few keys behind the typing,
        # and a quiet moment in the trace does not mean it has caught up.
        def typed():
            return self.window(window).control(control).get("value") == text
        if _wait(typed, 10) is None:
            value = self.window(window).control(control).get("value")
            raise AssertionError("%s.%s holds %r after typing %r" % (window, control, value, text))
        self._settle()

    def answer(self, window, button, expect=None):
        """Clicks a button of a message or question, after checking its text."""
        w = self.wait_window(window)
        if expect is not None:
            shown = w.control("text")["label"]
            assert shown == expect, "%s says %r, not %r" % (window, shown, expect)
        self.click(window, button)
        self.wait_gone_or_next(window, w)

    def wait_gone_or_next(self, name, old, timeout=20):
        """A message closed: the window of that name is gone or is another one."""
        def done():
            if self.proc.poll() is not None:
                return True
            w = self.window(name)
            return w is None or w.data != old.data
        if _wait(done, timeout) is None:
            raise AssertionError("window %s did not close" % name)

    def screenshot(self, path, window=None):
        rect = self.wait_window(window).rect if window else None
        return self.display.screenshot(path, rect)

    # End ------------------------------------------------------------------

    def output(self):
        try:
            return self.log_path.read_bytes().decode(errors="replace")
        except FileNotFoundError:
            return ""

    def wait_end(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("program did not end:\n" + self.output())

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._log.close()
        output = self.output()
        shutil.rmtree(self.work, ignore_errors=True)
        if "wx assertion failed" in output:
            raise AssertionError("wx assertion:\n" + output)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def smoke(display, program, window, env, language="en", screenshot=None):
    """Opens one window with the hidden smoke option and returns its report
    (window, controls, layout problems); takes a screenshot of it first when
    `screenshot` names a file."""
    run_env = display.env(env, language)
    run_env.update(ORVEL_GUI_TEST="1")
    proc = subprocess.Popen([str(program), "--smoke-window=" + window], env=run_env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        line = proc.stdout.readline()
        if not line:
            raise AssertionError("no report for %s: %s" % (window, proc.stderr.read().decode()))
        report = json.loads(line)
        if screenshot is not None:
            display.screenshot(screenshot, report["rect"])
    finally:
        proc.stdin.close()
        try:
            rc = proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise
    err = proc.stderr.read().decode(errors="replace")
    assert rc == 0 and "wx assertion" not in err, "smoke %s ended %s: %s" % (window, rc, err)
    return report
