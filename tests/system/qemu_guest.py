#!/usr/bin/env python3
"""Boots one system-test guest in QEMU and plays the host's part in it.

The guest (guest-init.sh) runs the checks and prints them on its console; this
side echoes the console, prefixed with the adapter kind, and for the ftdi kind
answers the guest's requests on the control line (the guest's ttyS1):

  hello                      -> hello
  plug N [DEVSIM OPTIONS...] -> ok: a fresh mardiko-devsim on a host pty, plugged
                                in as QEMU's usb-serial through QMP
  unplug N                   -> ok: device_del, once QEMU reports it gone
  image N [wait]             -> same | differs | missing: what simulator N saved
                                from its downloads since the last ask; with wait,
                                a download not yet saved is waited for up to 2 s

Exit: 0 all checks passed, 1 a check failed or the guest did not finish,
77 QEMU could not start here.
"""

import argparse
import json
import os
import pathlib
import socket
import subprocess
import sys
import threading
import time

GUEST_DEADLINE_S = 300  # a whole guest run is 15-40 s under emulation


class Qmp:
    """A minimal QMP client: one command at a time; events are kept."""

    def __init__(self, sock):
        self.sock = sock
        self.file = self.sock.makefile("rw", encoding="utf-8")
        self.events = []
        self._read()  # greeting
        self.command("qmp_capabilities")

    def _read(self):
        line = self.file.readline()
        if not line:
            raise RuntimeError("QMP connection closed")
        return json.loads(line)

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        self.file.flush()
        while True:
            message = self._read()
            if "event" in message:
                self.events.append(message)
            elif "error" in message:
                raise RuntimeError(f"{name}: {message['error'].get('desc')}")
            elif "return" in message:
                return message["return"]

    def wait_event(self, name, device, timeout_s):
        deadline = time.monotonic() + timeout_s
        while True:
            for event in self.events:
                if event["event"] == name and event.get("data", {}).get("device") == device:
                    self.events.remove(event)
                    return True
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.sock.settimeout(left)
            try:
                self.events.append(self._read())
            except (socket.timeout, TimeoutError):
                return False
            finally:
                self.sock.settimeout(None)


class Host:
    """The host's side of the ftdi kind: simulators and QEMU's usb-serial."""

    def __init__(self, args, qmp, report):
        self.args = args
        self.report = report
        self.qmp = qmp
        self.work = pathlib.Path(args.work)
        self.sims = {}

    def received(self, n):
        return self.work / f"received-{n}.bin"

    def plug(self, n, options):
        self.stop_sim(n)
        self.received(n).unlink(missing_ok=True)
        link = self.work / f"sim-{n}"
        log = open(self.work / f"devsim-{n}.log", "ab")
        sim = subprocess.Popen(
            [self.args.devsim, "--link", str(link), "--save-image", str(self.received(n)), *options],
            stdout=subprocess.DEVNULL, stderr=log)
        self.sims[n] = sim
        for _ in range(100):
            if link.exists():
                break
            time.sleep(0.05)
        else:
            return "error: the simulator made no pty"
        self.qmp.command("chardev-add", id=f"sim{n}",
                         backend={"type": "serial", "data": {"device": os.path.realpath(link)}})
        self.qmp.command("device_add", driver="usb-serial", id=f"adapter{n}", bus="xhci.0",
                         chardev=f"sim{n}", serial=f"SYSTEST{n}")
        return "ok"

    def unplug(self, n):
        self.qmp.command("device_del", id=f"adapter{n}")
        if not self.qmp.wait_event("DEVICE_DELETED", f"adapter{n}", 10):
            return "error: QEMU did not report the device gone"
        self.qmp.command("chardev-remove", id=f"sim{n}")
        self.stop_sim(n)
        return "ok"

    def image(self, n, wait):
        received = self.received(n)
        # The simulator saves a download just after its last answer.
        deadline = time.monotonic() + (2 if wait else 0)
        while not received.exists():
            if time.monotonic() >= deadline:
                return "missing"
            time.sleep(0.05)
        same = received.read_bytes() == pathlib.Path(self.args.expected).read_bytes()
        received.unlink()
        return "same" if same else "differs"

    def stop_sim(self, n):
        sim = self.sims.pop(n, None)
        if sim is not None:
            sim.terminate()
            sim.wait()

    def answer(self, request):
        words = request.split()
        if not words:
            return "error: empty request"
        try:
            if words[0] == "hello":
                return "hello"
            if words[0] == "plug":
                return self.plug(words[1], words[2:])
            if words[0] == "unplug":
                return self.unplug(words[1])
            if words[0] == "image":
                return self.image(words[1], words[2:] == ["wait"])
        except (RuntimeError, IndexError, OSError) as error:
            return f"error: {error}"
        return f"error: unknown request {words[0]}"

    def serve(self, control):
        buffer = b""
        while True:
            data = control.recv(4096)
            if not data:
                return
            buffer += data
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                request = line.decode(errors="replace").strip()
                reply = self.answer(request)
                self.report(f"host: {request} -> {reply}")
                control.sendall(reply.encode() + b"\n")

    def close(self):
        for n in list(self.sims):
            self.stop_sim(n)


def qemu_command(args, work):
    cmdline = " ".join([
        "console=ttyS0", "quiet", "panic=-1", "rdinit=/init", f"mardiko.kind={args.kind}",
        # The drivers' debug lines show what they make of the line rate.
        "cdc_acm.dyndbg=+p", "ftdi_sio.dyndbg=+p",
    ])
    command = [
        "qemu-system-x86_64", "-accel", "tcg", "-M", "q35", "-cpu", "max", "-smp", "2", "-m", "1024",
        "-nodefaults", "-display", "none", "-no-reboot",
        "-kernel", args.kernel, "-initrd", args.initrd, "-append", cmdline,
        "-serial", "stdio",
    ]
    if args.kind == "ftdi":
        command += [
            "-chardev", f"socket,id=control,path={work / 'control.sock'},server=on,wait=off",
            "-serial", "chardev:control",
            "-qmp", f"unix:{work / 'qmp.sock'},server=on,wait=off",
            "-device", "qemu-xhci,id=xhci",
        ]
    return command


def connect(path, qemu, timeout_s=10):
    """Connects to one of QEMU's sockets once QEMU has made it."""
    deadline = time.monotonic() + timeout_s
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(str(path))
            return sock
        except OSError:
            sock.close()
            if qemu.poll() is not None or time.monotonic() > deadline:
                raise
            time.sleep(0.05)


class Report:
    """Prints lines prefixed with the kind, and keeps them in console.log."""

    def __init__(self, kind, work):
        self.tag = f"[{kind}]"
        self.log = open(work / "console.log", "w", encoding="utf-8")
        self.lock = threading.Lock()

    def __call__(self, line):
        with self.lock:
            print(f"{self.tag} {line}", flush=True)
            self.log.write(f"{self.tag} {line}\n")
            self.log.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kind", choices=["acm", "ftdi"], required=True)
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--initrd", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--devsim", required=True)
    parser.add_argument("--expected", required=True)
    args = parser.parse_args()
    work = pathlib.Path(args.work)
    report = Report(args.kind, work)

    started = time.monotonic()
    qemu = subprocess.Popen(qemu_command(args, work), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=open(work / "qemu.err", "wb"))
    host = None
    watchdog = threading.Timer(GUEST_DEADLINE_S, qemu.kill)
    watchdog.start()
    try:
        if args.kind == "ftdi":
            try:
                qmp = Qmp(connect(work / "qmp.sock", qemu))
            except (OSError, RuntimeError):
                qmp = None
            if qmp is None or qemu.poll() is not None:
                qemu.wait()
                report(f"SKIPPED: QEMU did not start: {(work / 'qemu.err').read_text().strip()}")
                return 77
            host = Host(args, qmp, report)
            threading.Thread(target=host.serve, args=(connect(work / "control.sock", qemu),), daemon=True).start()

        passed = failed = 0
        result = None
        boot_s = None
        for raw in qemu.stdout:
            line = raw.decode(errors="replace").rstrip("\r\n")
            if boot_s is None and line.startswith("TIME: kernel start"):
                boot_s = time.monotonic() - started
            if line.startswith("@@RESULT"):
                result = int(line.split()[1])
                continue
            passed += line.startswith("PASS:")
            failed += line.startswith("FAIL:")
            report(line)
        code = qemu.wait()
        total_s = time.monotonic() - started
    finally:
        watchdog.cancel()
        if qemu.poll() is None:
            qemu.kill()
        if host is not None:
            host.close()

    if result is None and passed == failed == 0 and code != 0:
        report(f"SKIPPED: QEMU could not run here (exit {code}): {(work / 'qemu.err').read_text().strip()}")
        return 77
    if boot_s is not None:
        report(f"TIME: QEMU start to guest udev ready: {boot_s:.1f} s")
    report(f"TIME: whole guest run: {total_s:.1f} s")
    if result is None:
        report(f"FAIL: the guest did not finish (QEMU exit {code}; see {work / 'qemu.err'})")
        failed += 1
    report(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and result == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
