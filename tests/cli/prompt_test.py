#!/usr/bin/env python3
"""The key typed at a terminal, through a real pty as over SSH: with no key source the program asks
for it, shows nothing of what is typed, takes Backspace, and connects; Ctrl-C cancels with nothing
written and the terminal's echo back. Prints "prompt: N passed, N failed".

Usage: prompt_test.py PROGRAM STANDIN PORT   (the program is built for 127.0.0.1:PORT)
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
import time

program, standin, port = sys.argv[1], sys.argv[2], sys.argv[3]
passed = failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {name}" + (f"\n{detail}" if detail else ""))


def run_in_pty(argv, home, keys_after_prompt, prompt="请粘贴 Veltrano API Key"):
    """Runs argv on a new pty; once the prompt shows, notes whether echo is off and types the keys.
    Returns (exit status, everything the terminal showed, echo was off at the prompt)."""
    pid, master = pty.fork()
    if pid == 0:
        env = {"HOME": home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        os.execve(argv[0], argv, env)
    shown, echo_off, typed = b"", None, False
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the child has gone and closed its side
                break
            if not chunk:
                break
            shown += chunk
        if not typed and prompt.encode() in shown:
            echo_off = not termios.tcgetattr(master)[3] & termios.ECHO
            for piece in keys_after_prompt:
                os.write(master, piece)
                time.sleep(0.05)
            typed = True
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return os.waitstatus_to_exitcode(status), shown.decode("utf-8", "replace"), echo_off


server = subprocess.Popen([standin, "--port", port], stdout=subprocess.PIPE, text=True)
try:
    server.stdout.readline()  # "listening on ..."
    with tempfile.TemporaryDirectory() as home:
        key = b"sk-veltrano-gpt-demo"
        status, shown, echo_off = run_in_pty(
            [program, "connect", "codex"], home, [key[:6], b"X\x7f", key[6:], b"\r"])
        check("the prompt turns echo off", echo_off is True)
        check(f"the typed key connects Codex (exit {status})", status == 0, shown)
        check("nothing of the key is shown", "sk-vel" not in shown, shown)
        config = os.path.join(home, ".codex", "config.toml")
        check("config.toml points at the gateway",
              os.path.exists(config) and f"127.0.0.1:{port}" in open(config).read())

        status, shown, _ = run_in_pty(
            ["/bin/sh", "-c", f"'{program}' connect claude-code; echo STATUS=$?; stty -a"],
            home, [b"sk-vel", b"\x03"])
        check("Ctrl-C cancels with a sentence", "已取消输入密钥，没有改动任何内容。" in shown, shown)
        check("and a failing status", "STATUS=0" not in shown and "STATUS=" in shown, shown)
        check("nothing is written", not os.path.exists(os.path.join(home, ".claude")))
        check("the terminal echoes again", " echo " in shown.replace("\r\n", " ") and
              "-echo " not in shown, shown)
finally:
    server.terminate()
    server.wait()

print(f"prompt: {passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
