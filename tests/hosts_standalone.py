#!/usr/bin/env python3
"""The built standalone application on a private X display.

Its window must appear although the machine has no audio device, and the application must quit
with exit code 0 when the window is asked to close (what a title bar's close button makes the
window manager send) or when Ctrl-C reaches it. Every wait is bounded, so a hang fails the test.

    hosts_standalone.py --app <Standalone/Tidemark> --xclient <hosts_xclient> [unittest args]
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

WINDOW_NAME = "Tidemark"
SERVER_TIMEOUT = 30  # seconds
WINDOW_TIMEOUT = 60  # generous: a sanitizer build starts slowly
EXIT_TIMEOUT = 30

ARGS = None


def stop(process, timeout=10):
    """Ends a process this test started: politely first, then for certain."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class XServer:
    """An Xvfb on a free display number that keeps its atoms when clients leave.

    The number is never 0: a JUCE program started without DISPLAY (the other tests) falls back
    to ":0.0", and would lose its connection when this server goes away under it. Nor is it one
    that `xvfb-run -a` takes first (99 and up).
    """

    FIRST_DISPLAY = 200
    LAST_DISPLAY = 299

    def __init__(self):
        for number in range(self.FIRST_DISPLAY, self.LAST_DISPLAY + 1):
            if self._start(number):
                self.display = ":%d" % number
                return
        raise RuntimeError("no free X display between :%d and :%d"
                           % (self.FIRST_DISPLAY, self.LAST_DISPLAY))

    def _start(self, number):
        """Starts Xvfb on the display; false when another server holds it."""
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
             "-screen", "0", "1280x1024x24"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        return self._wait_until_ready(read_end)

    def _wait_until_ready(self, read_end):
        """Xvfb writes its display number to the pipe once it listens, or exits on a taken one."""
        deadline = time.monotonic() + SERVER_TIMEOUT
        text = b""
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not text.endswith(b"\n"):
                ready, _, _ = select.select([pipe], [], [], max(0.0, deadline - time.monotonic()))
                chunk = pipe.read(16) if ready else b""
                if not chunk:
                    stop(self.process)
                    if not ready:
                        raise RuntimeError("Xvfb did not start")
                    return False
                text += chunk
        return True

    def close(self):
        stop(self.process)


class StandaloneApp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = XServer()
        cls.env = dict(os.environ, DISPLAY=cls.server.display)
        subprocess.run([ARGS.xclient, "intern-wm-atoms"], env=cls.env, check=True,
                       timeout=SERVER_TIMEOUT)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        # A private home: the application writes its settings there when it quits.
        self.home = tempfile.TemporaryDirectory(prefix="tidemark-standalone-")
        self.log = open(os.path.join(self.home.name, "app.log"), "w+")
        env = dict(self.env, HOME=self.home.name)
        self.app = subprocess.Popen([ARGS.app], env=env, stdout=self.log, stderr=self.log)

    def tearDown(self):
        stop(self.app)
        self.log.close()
        self.home.cleanup()

    def app_output(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def find_window(self):
        """The application's top-level window once it is mapped."""
        deadline = time.monotonic() + WINDOW_TIMEOUT
        while time.monotonic() < deadline:
            if self.app.poll() is not None:
                self.fail(f"the application ended with {self.app.returncode} before showing "
                          f"its window:\n{self.app_output()}")
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", f"^{WINDOW_NAME}$"],
                env=self.env, capture_output=True, text=True, timeout=10)
            windows = found.stdout.split()
            if windows:
                return windows[0]
            time.sleep(0.2)
        self.fail(f"no visible window named {WINDOW_NAME} within {WINDOW_TIMEOUT} s")

    def assert_quits_cleanly(self, how):
        try:
            code = self.app.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail(f"still running {EXIT_TIMEOUT} s after {how}")
        self.assertEqual(0, code, f"exit code after {how}; output:\n{self.app_output()}")

    def test_window_shows_and_close_request_quits(self):
        window = self.find_window()
        info = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True,
                              text=True, timeout=10)
        self.assertIn("Map State: IsViewable", info.stdout)
        self.assertIsNone(self.app.poll(), "the application ended after showing its window")

        subprocess.run([ARGS.xclient, "close", window], env=self.env, check=True, timeout=10)
        self.assert_quits_cleanly("a close request to its window")

    def test_ctrl_c_quits(self):
        self.find_window()
        self.app.send_signal(signal.SIGINT)
        self.assert_quits_cleanly("SIGINT")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--xclient", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
