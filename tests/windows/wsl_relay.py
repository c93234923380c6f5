#!/usr/bin/env python3
"""What wsl.exe does for the calls the assistant makes, for the stand-in wsl.exe under Wine.

Each distribution of the map file is a Linux folder that is its default user's home; a command in
it runs here as a real Linux process with that home, as the distribution's user, with the stand-in's
standard input, and its streams and exit status go back. Usage: wsl_relay.py MAP_FILE PORT_FILE

The map: {"NAME": {"home": DIR, "running": bool, "user": "nobody"|"root", "bin": DIR or null,
"shell": bool, "hangs": bool}}. A command starts a stopped distribution; the map file is read at
each call, so a test may change it between calls.
"""
import json
import os
import pwd
import socketserver
import subprocess
import sys
import time

MAP = sys.argv[1]


def distributions():
    with open(MAP, encoding="utf-8") as f:
        return json.load(f)


def listed(names):
    # wsl.exe writes UTF-16LE to a pipe, one name a line.
    return "".join(n + "\r\n" for n in names).encode("utf-16-le")


NO_NAME = "There is no distribution with the supplied name.\r\nError code: Wsl/Service/WSL_E_DISTRO_NOT_FOUND\r\n"


def run(argv, stdin):
    found = distributions()
    if argv[:3] == ["--list", "--running", "--quiet"]:
        names = [n for n, d in found.items() if d.get("running")]
        if not names:
            return 1, "There are no running distributions.\r\n".encode("utf-16-le"), b""
        return 0, listed(names), b""
    if len(argv) < 4 or argv[0] != "-d" or argv[2] != "--exec":
        return 1, b"", "Invalid command line argument.\r\n".encode("utf-16-le")
    name, command = argv[1], argv[3:]
    d = next((v for k, v in found.items() if k.lower() == name.lower()), None)
    if d is None:
        return 0xFFFFFFFF, b"", NO_NAME.encode("utf-16-le")
    d["running"] = True
    found[next(k for k in found if k.lower() == name.lower())] = d
    with open(MAP, "w", encoding="utf-8") as f:
        json.dump(found, f, ensure_ascii=False)
    if d.get("hangs"):
        time.sleep(600)
    if not d.get("shell", True) and command[0] == "/bin/sh":
        return 1, b"", b"<3>WSL (1) ERROR: CreateProcessCommon:559: execvpe(/bin/sh) failed: No such file or directory\n"
    user = pwd.getpwnam(d.get("user", "nobody")) if os.geteuid() == 0 else None
    env = {"HOME": d["home"], "LANG": "C.UTF-8",
           "PATH": ((d["bin"] + ":") if d.get("bin") else "") + "/usr/local/bin:/usr/bin:/bin"}
    if user:
        env["USER"] = env["LOGNAME"] = user.pw_name

    def drop():
        if user:
            os.setgroups([])
            os.setgid(user.pw_gid)
            os.setuid(user.pw_uid)

    done = subprocess.run(command, input=stdin, capture_output=True, env=env, cwd="/",
                          preexec_fn=drop)
    return done.returncode & 0xFFFFFFFF, done.stdout, done.stderr


class Relay(socketserver.StreamRequestHandler):
    def handle(self):
        request = json.loads(self.rfile.readline())
        code, out, err = run(request["argv"], bytes.fromhex(request["stdin"]))
        self.wfile.write(json.dumps({"exit": code, "stdout": out.hex(), "stderr": err.hex()}).encode())


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


with Server(("127.0.0.1", 0), Relay) as server:
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()
