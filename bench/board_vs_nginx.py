#!/usr/bin/env python3
"""The board against nginx, measured side by side on this machine.

For each board size it lays out a program folder of its own (tools/layout-board in a machine
root of its own), adds the users to the board's own tables, starts the server and logs the
administrator in from 127.0.0.1 (so that every board page also notes the last-activity time, as
it does for a logged-in user). It captures the bytes of each measured page from the board and
serves the very same bytes from an nginx of its own (one worker, keep-alive off, no access log).
Then wrk (one thread, over loopback) runs against the board and against nginx, alternating, so
that both see the same load from the rest of the machine; each figure is the median of the runs.

It prints, per page and concurrency, both request rates, their ratio and both p50/p99
latencies; the start-up time per board size (from starting the process to the first answer,
grooming included) with the server's memory: its resident size once it answers, its peak after
one all-users board and its resident size after that page has gone out; and the rate of status
posts, with the count of status log rows against the answered posts, read after the server has
been killed with SIGKILL.

Run it through bench/board_vs_nginx, which installs wrk and nginx and builds the programs.
"""

import argparse
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BIN = ROOT / "build" / "bin"
ADMIN_PASSWORD = "bench-admin"
DB_PASSWORD = "bench-db"
USERS_PER_GROUP = 25

# The measured pages: label, path on the board, what it is.
PAGES = [
    ("login page", "/", "login.htm"),
    ("picture", "/graphics/DUVuror.gif", "picture.gif"),
    ("group board", "/000000041.htm", "group.htm"),
    ("all-users board", "/000000251.htm|1", "all.htm"),
]
STATUS_POST = "status=1&BVSuser=2&BVSgroup=1&returntime=3+PM&remarks=bench"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def exchange(port, request, timeout=30.0):
    """Sends a raw request and reads until the server closes; gives (head, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), body


def get(port, path):
    return exchange(port, f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())


def post(port, path, body):
    return exchange(
        port,
        (
            f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            f"Content-Length: {len(body)}\r\n\r\n{body}"
        ).encode(),
    )


def sql(database, statements):
    """Runs SQL on the encrypted main database through the sqlcipher shell; gives its output."""
    script = f"PRAGMA key = '{DB_PASSWORD}';\n" + statements + "\n"
    result = subprocess.run(
        ["sqlcipher", str(database)], input=script, capture_output=True, text=True, check=True
    )
    return result.stdout.strip()


class Board:
    """A laid-out program folder with `users` users, and its server process."""

    def __init__(self, work, users):
        self.users = users
        self.machine = work / f"machine-{users}"
        self.env = dict(os.environ, BVS_MACHINE=str(self.machine))
        self.port = free_port()
        self.process = None
        out = subprocess.run(
            [str(ROOT / "tools" / "layout-board"), "--port", str(self.port)],
            env=dict(self.env, BVS_ADMIN_PASSWORD=ADMIN_PASSWORD, BVS_DB_PASSWORD=DB_PASSWORD),
            capture_output=True, text=True, check=True,
        )
        self.folder = Path(out.stdout.strip().splitlines()[-1])
        self.database = self.folder / "bvs2k.mdb"
        self.add_users()

    def add_users(self):
        """Adds users up to `users` in all (the administrator counts), 25 to a group, each with a
        status row, in one transaction of the board's own tables."""
        extra = self.users - 1
        groups = max(1, (self.users + USERS_PER_GROUP - 1) // USERS_PER_GROUP)
        sql(self.database, f"""
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < {groups})
INSERT INTO groups (sgroupdescription, sgroupremarks) SELECT 'Group ' || i, ' ' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {extra})
INSERT INTO usertable (suserlogin, supassword, sufirstname, sulastname, suTitle, suphone, suext,
    sumobil, supager, sufax, semailaddress, iugroup, iusecuritylevel, slastipaddress, dtime)
SELECT 'user' || i, 'unused', 'First' || i, 'Last' || printf('%05d', (i * 7919) % {max(extra, 1)}),
    'Clerk', '555-0100', '12', ' ', ' ', ' ', 'user' || i || '@example.com',
    i / {USERS_PER_GROUP} + 1, 1, ' ', datetime('now', 'localtime')
FROM n WHERE {extra} > 0;
INSERT INTO status (iuserid, iStatus, sRemark, sReturnDesc, dTimeStamp)
SELECT iuserid, iuserid % 4, 'Remark ' || iuserid, '3 PM', datetime('now', 'localtime')
FROM usertable WHERE suserlogin LIKE 'user%';
COMMIT;""")

    def start(self):
        """Starts the server; gives the seconds until it answered its first request."""
        log = open(self.machine / "server.out", "ab")
        began = time.perf_counter()
        self.process = subprocess.Popen(
            [str(self.folder / "BVSServer")], env=self.env, stdout=log, stderr=log
        )
        while True:
            if self.process.poll() is not None:
                sys.exit(f"the board of {self.users} users ended at start-up: see "
                         f"{self.machine / 'server.out'}")
            try:
                head, _ = get(self.port, "/")
                if head.startswith("HTTP/1.1 200"):
                    return time.perf_counter() - began
            except OSError:
                pass
            time.sleep(0.002)

    def stop(self, sig=signal.SIGTERM):
        if self.process and self.process.poll() is None:
            self.process.send_signal(sig)
            self.process.wait(timeout=60)
        self.process = None

    def log_in(self):
        head, body = post(
            self.port, "/", f"BVSpage=BVSLogin&ipaddress=x&lname=admin&pword={ADMIN_PASSWORD}"
        )
        if not head.startswith("HTTP/1.1 200") or b"Password invalid" in body:
            sys.exit("the benchmark's login was refused")

    def memory(self):
        """The server's resident and peak resident size now, in MiB."""
        status = (Path("/proc") / str(self.process.pid) / "status").read_text()
        size = lambda key: int(re.search(rf"^{key}:\s+(\d+) kB", status, re.M).group(1)) / 1024
        return size("VmRSS"), size("VmHWM")

    def log_rows(self):
        return int(sql(self.database, "SELECT count(*) FROM log;").splitlines()[-1])


class Nginx:
    """An nginx of its own serving captured bytes: one worker, keep-alive off."""

    def __init__(self, work, pages):
        self.dir = work / "nginx"
        www = self.dir / "www"
        shutil.rmtree(self.dir, ignore_errors=True)
        (self.dir / "temp").mkdir(parents=True)
        www.mkdir()
        for name, data in pages.items():
            (www / name).write_bytes(data)
        self.port = free_port()
        user = "user root;\n" if os.geteuid() == 0 else ""
        (self.dir / "nginx.conf").write_text(f"""{user}worker_processes 1;
daemon off;
pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log;
events {{ worker_connections 4096; }}
http {{
    access_log off;
    keepalive_timeout 0;
    sendfile on;
    default_type text/html;
    types {{ image/gif gif; }}
    client_body_temp_path {self.dir}/temp/body;
    proxy_temp_path {self.dir}/temp/proxy;
    fastcgi_temp_path {self.dir}/temp/fastcgi;
    uwsgi_temp_path {self.dir}/temp/uwsgi;
    scgi_temp_path {self.dir}/temp/scgi;
    server {{
        listen 127.0.0.1:{self.port};
        root {www};
    }}
}}
""")
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen(
            [nginx, "-p", str(self.dir), "-c", str(self.dir / "nginx.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        for _ in range(500):
            try:
                if get(self.port, "/login.htm")[0].startswith("HTTP/1.1 200"):
                    return
            except OSError:
                time.sleep(0.01)
        sys.exit(f"nginx did not start: see {self.dir / 'error.log'}")

    def stop(self):
        self.process.send_signal(signal.SIGQUIT)
        self.process.wait(timeout=30)


UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3}


def wrk(url, connections, seconds, script=None):
    """One wrk run; gives rate, p50 and p99 in ms, completed requests and errors."""
    command = ["wrk", "-t1", f"-c{connections}", f"-d{seconds}s", "--latency"]
    if script:
        command += ["-s", str(script)]
    out = subprocess.run(command + [url], capture_output=True, text=True, check=True).stdout

    def latency(percent):
        m = re.search(rf"^\s+{percent}%\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
        return float(m.group(1)) * UNITS[m.group(2)] if m else float("nan")

    rate = re.search(r"Requests/sec:\s+([\d.]+)", out)
    done = re.search(r"(\d+) requests in", out)
    errors = re.search(r"Socket errors: connect (\d+), read \d+, write (\d+), timeout (\d+)", out)
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    # Read errors are not counted: the board closes every connection after its answer without
    # saying so in a header, and wrk, expecting to keep it, reports each close as one.
    return {
        "rate": float(rate.group(1)) if rate else 0.0,
        "p50": latency(50),
        "p99": latency(99),
        "requests": int(done.group(1)) if done else 0,
        "errors": sum(int(g) for g in errors.groups()) if errors else 0,
        "non2xx": int(bad.group(1)) if bad else 0,
    }


def median_of(runs, key):
    return statistics.median(r[key] for r in runs)


def machine_line():
    model = ""
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    load = os.getloadavg()
    return (f"{time.strftime('%Y-%m-%d %H:%M')}, {platform.node()}, {os.cpu_count()} cores"
            f" ({model}), load average {load[0]:.1f} at the start")


def measure_pages(board, nginx, args, rows):
    for label, path, name in PAGES:
        if args.pages and not any(label.startswith(p) for p in args.pages):
            continue
        for c in args.concurrency:
            mine, theirs = [], []
            for _ in range(args.runs):
                mine.append(wrk(f"http://127.0.0.1:{board.port}{path}", c, args.seconds))
                theirs.append(wrk(f"http://127.0.0.1:{nginx.port}/{name}", c, args.seconds))
            rate_b, rate_n = median_of(mine, "rate"), median_of(theirs, "rate")
            errors = sum(r["errors"] + r["non2xx"] for r in mine)
            rows.append([
                f"{label}, {board.users} users", str(c), f"{rate_b:,.0f}", f"{rate_n:,.0f}",
                f"{rate_b / rate_n:.2f}" if rate_n else "-",
                f"{median_of(mine, 'p50'):.2f} / {median_of(mine, 'p99'):.2f}",
                f"{median_of(theirs, 'p50'):.2f} / {median_of(theirs, 'p99'):.2f}",
                str(errors),
            ])
            print(" | ".join(rows[-1]), flush=True)


def measure_posts(board, work, args):
    script = work / "post.lua"
    script.write_text(
        'wrk.method = "POST"\n'
        f'wrk.body = "{STATUS_POST}"\n'
        'wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"\n'
    )
    before = board.log_rows()
    result = wrk(f"http://127.0.0.1:{board.port}/000000041.htm", 16, args.seconds, script)
    # Killed at once: what the log holds now is what was on disk when the posts were answered.
    board.stop(signal.SIGKILL)
    rows = board.log_rows() - before
    return result, rows


def table(header, rows):
    widths = [max(len(r[i]) for r in [header] + rows) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    return "\n".join([line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
                     + [line(r) for r in rows])


def numbers(text):
    return [int(x) for x in text.split(",") if x]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--users", type=numbers, default=[10, 100, 1000, 10000],
                        help="board sizes whose start-up is timed")
    parser.add_argument("--pages-at", type=numbers, default=[100, 1000],
                        help="board sizes whose pages are measured")
    parser.add_argument("--posts-at", type=int, default=100, help="board size of the post run")
    parser.add_argument("--concurrency", type=numbers, default=[1, 16, 64])
    parser.add_argument("--seconds", type=int, default=3, help="length of one wrk run")
    parser.add_argument("--runs", type=int, default=3, help="runs per server, alternating")
    parser.add_argument("--pages", type=lambda t: t.split(","), default=[],
                        help="measure only the pages whose names begin so (login,picture,...)")
    parser.add_argument("--work", type=Path, help="folder for the boards (default: temporary)")
    args = parser.parse_args()
    for program in ("BVSServer", "bvsmkdb", "bvsreg"):
        if not (BIN / program).exists():
            sys.exit(f"{BIN / program} is missing: build first")

    work = args.work or Path(tempfile.mkdtemp(prefix="bvs-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    print(f"Machine: {machine_line()}")
    print(f"wrk -t1, {args.seconds} s a run, {args.runs} runs each, board and nginx alternating;"
          " rates are requests per second, latencies ms.\n", flush=True)

    sizes = sorted(set(args.users) | set(args.pages_at) | {args.posts_at})
    startup, page_rows, post_line = [], [], None
    header = ["page", "c", "board req/s", "nginx req/s", "board / nginx",
              "board p50 / p99", "nginx p50 / p99", "board errors"]
    print(" | ".join(header), flush=True)
    for users in sizes:
        board = Board(work, users)
        if users in args.users:
            times = []
            for _ in range(3):
                times.append(board.start())
                board.stop()
            # The memory of a fresh start, and what one all-users board takes and gives back.
            board.start()
            at_start, _ = board.memory()
            head, _ = get(board.port, "/000000251.htm|1")
            if not head.startswith("HTTP/1.1 200"):
                sys.exit(f"the all-users board of {users} users was not answered: {head!r}")
            after, peak = board.memory()
            board.stop()
            startup.append([str(users), f"{statistics.median(times):.3f}", f"{at_start:.0f}",
                            f"{peak:.0f}", f"{after:.0f}", f"{peak / at_start:.2f}"])
        if users in args.pages_at or users == args.posts_at:
            board.start()
            board.log_in()
            captured = {name: get(board.port, path)[1] for _, path, name in PAGES}
            nginx = Nginx(work, captured)
            try:
                if users in args.pages_at:
                    measure_pages(board, nginx, args, page_rows)
            finally:
                nginx.stop()
            if users == args.posts_at:
                result, rows = measure_posts(board, work, args)
                post_line = (users, result, rows)
            board.stop()

    print("\n## Pages\n")
    print(table(header, page_rows))
    print("\n## Start-up (start to first answer, grooming included; median of 3) and memory\n")
    print(table(["users", "seconds", "RSS at start, MiB", "peak after an all-users board, MiB",
                 "RSS after it, MiB", "peak / start"], startup))
    if post_line:
        users, result, rows = post_line
        print(f"\n## Status posts ({users} users, c=16)\n")
        print(table(
            ["posts/s", "p50 / p99 ms", "answered", "log rows after SIGKILL", "all in the log"],
            [[f"{result['rate']:,.0f}", f"{result['p50']:.2f} / {result['p99']:.2f}",
              str(result["requests"]), str(rows), "yes" if rows >= result["requests"] else "NO"]],
        ))
    print(f"\nLoad average at the end: {os.getloadavg()[0]:.1f}")
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
