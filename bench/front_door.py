#!/usr/bin/env python3
"""The server's front door under load, measured by hand (not a test):

  bench/front_door.py [--connections N] [--guessers N] [--seconds S]

Lays out a board on a machine of its own (a temporary BVS_MACHINE), starts build/bin's
BVSServer on 127.0.0.1 and measures how long another address waits for the login page
  1. with nothing else going on (the peer measured in the same run),
  2. while one address (127.0.0.2) holds N connections open (default 2,000),
  3. while N guessers (default 20), each from an address of its own, post wrong passwords for
     admin as fast as they are answered.
Prints the median, 95th percentile and largest wait of each, and their ratio to the first.
Build first (cmake --build --preset default).
"""
import argparse
import os
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def request(text, source, port, timeout=10.0):
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    s.sendall(text.encode())
    out = b""
    while True:
        part = s.recv(65536)
        if not part:
            break
        out += part
    s.close()
    return out


def login_page_waits(port, seconds, source="127.0.0.9"):
    waits = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        answer = request("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", source, port)
        waits.append((time.monotonic() - start) * 1000)
        assert b"Brivasta Internet Edition Login" in answer, answer[:200]
        time.sleep(0.05)
    return waits


def report(name, waits, base=None):
    waits = sorted(waits)
    median = statistics.median(waits)
    p95 = waits[int(len(waits) * 0.95) - 1] if len(waits) >= 20 else waits[-1]
    line = f"{name:<44} n={len(waits):<4} median {median:7.2f} ms  p95 {p95:7.2f} ms  max {waits[-1]:7.2f} ms"
    if base:
        line += f"  (median x{median / base:.1f})"
    print(line, flush=True)
    return median


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--connections", type=int, default=2000)
    ap.add_argument("--guessers", type=int, default=20)
    ap.add_argument("--seconds", type=float, default=10)
    args = ap.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    machine = tempfile.mkdtemp(prefix="bvs-bench-")
    env = dict(os.environ, BVS_MACHINE=machine)
    port = 28000 + os.getpid() % 2000
    folder = subprocess.run([os.path.join(ROOT, "tools", "layout-board"), "--port", str(port)],
                            env=dict(env, BVS_ADMIN_PASSWORD="adminpw", BVS_DB_PASSWORD="dbpw"),
                            check=True, capture_output=True, text=True).stdout.strip()
    server = subprocess.Popen([os.path.join(folder, "BVSServer")], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        base = report("login page, idle", login_page_waits(port, args.seconds))

        held = []
        refused = 0
        for _ in range(args.connections):
            s = socket.socket()
            s.bind(("127.0.0.2", 0))
            try:
                s.connect(("127.0.0.1", port))
                held.append(s)
            except OSError:
                refused += 1
                s.close()
        time.sleep(0.5)
        open_held = 0
        for s in held:
            s.setblocking(False)
            try:
                open_held += s.recv(1) != b""
            except BlockingIOError:
                open_held += 1  # nothing to read: still open
            except OSError:
                pass
        print(f"{args.connections} connections from 127.0.0.2: {open_held} still open, "
              f"the rest closed by the server", flush=True)
        report(f"login page, {args.connections} connections held", login_page_waits(port, args.seconds), base)
        for s in held:
            s.close()
        time.sleep(1)

        stop = threading.Event()
        guesses = [0] * args.guessers
        refusals = [0] * args.guessers

        def guess(i):
            body = "BVSpage=BVSLogin&ipaddress=x&lname=admin&pword=guess"
            text = ("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n%s"
                    % (len(body), body))
            while not stop.is_set():
                answer = request(text, "127.0.7.%d" % (i + 1), port)
                guesses[i] += 1
                refusals[i] += b"Too many failed logins" in answer

        threads = [threading.Thread(target=guess, args=(i,)) for i in range(args.guessers)]
        for t in threads:
            t.start()
        time.sleep(1)
        report(f"login page, {args.guessers} guessers", login_page_waits(port, args.seconds), base)
        stop.set()
        for t in threads:
            t.join()
        print(f"{args.guessers} guessers: {sum(guesses)} answers, {sum(refusals)} refused "
              f"without a hash, {sum(guesses) - sum(refusals)} hashed", flush=True)
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=20)
        shutil.rmtree(machine, ignore_errors=True)


if __name__ == "__main__":
    main()
