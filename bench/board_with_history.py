#!/usr/bin/env python3
"""The server's start-up and memory on a board with a long history, measured by hand (not a test):

  bench/board_with_history.py [--log-rows N] [--addresses N] [--archive-rows N] [--posts N]
                              [--users N] [--seconds S]

Lays out two boards side by side (tools/layout-board, each on a machine of its own) with the
same users: an empty one, and one whose status log holds N rows (default 1,000,000) and whose
address table holds N addresses (default 200,000), all groomed already. For each it starts
build/bin's BVSServer three times and takes the median time from starting the process to its
first answer (both initialisations and grooming included), and the server's resident size at
that first answer. Then it logs the administrator in on the board with the history and posts
status changes (default 100,000, from 8 clients at once), reading the server's resident size
after the first 1,000 posts and after the last. It prints each figure with its difference to
the empty board, and whether the goals hold: start-up within 0.5 s and memory at the first
answer within 10 MB of the empty board, and memory flat (within 2 MB) over the posts.

Before the posts it measures the reports on the board with the history, whose archive holds N
rows as well (--archive-rows, default 1,000,000): a level-4 user (from 127.0.0.2) asks for each
report page a level 4 may see, the date-range form and four date-range reports (by user and by
group, over a year and over 20 minutes), and the administrator (from 127.0.0.1) for the address
and archive reports, each five times one after the other; it prints the median and slowest
answer of each and what it showed (its rows, or the limit message). Then the group board is
fetched one request after the other (from 127.0.0.9) for S seconds (--seconds, default 10),
alone and while the level-4 user, in a process of its own, asks for its report pages over and
over. The goals: each report answered within 0.1 s (median of five), and the group board's
99th percentile within 0.1 s while the reports run.
Build first (cmake --build --preset default); it needs Python 3 and sqlcipher.
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# The board benchmark's laid-out board and SQL on its encrypted main database, the raw
# request from a source address of the login-page benchmark, and the login text, the group
# board's waits (one request after the other, from 127.0.0.9) and their percentile of the
# login benchmark.
from board_under_logins import board_waits, login_text, percentile
from board_vs_nginx import STATUS_POST, Board, post, sql
from front_door import request

CLIENTS = 8
# The level-4 user who asks for the reports (user1, group 1), and from where.
REPORTER, REPORTER_PASSWORD, REPORTER_ADDRESS = "user1", "reports", "127.0.0.2"
LIMIT_TEXT = b"This report has returned more than 1500 records"


def date_range(report, start, end):
    return ("POST", "/00000035.htm",
            f"DateSelect=&startdate={start}&enddate={end}&report={report}")


# The pages a level-4 user may ask for: label, method, path, form body. User 5 is in the
# reporter's group. The log runs from 1 January 2020 on, a row a second.
LEVEL4_REPORTS = [
    ("status by user (18)", "GET", "/00000018.htm", ""),
    ("status by status (19)", "GET", "/00000019.htm", ""),
    ("status by group (20)", "GET", "/00000020.htm", ""),
    ("log by user (21)", "GET", "/00000021.htm", ""),
    ("user list (22)", "GET", "/00000022.htm", ""),
    ("users by level (23)", "GET", "/00000023.htm", ""),
    ("users by group (24)", "GET", "/00000024.htm", ""),
    ("one user's log (26)", "GET", "/000000265.htm", ""),
    ("log by group (27)", "GET", "/00000027.htm", ""),
    ("date-range form (35)", "GET", "/00000035.htm", ""),
    ("by user, a year", *date_range("dslrua", "1%2F1%2F2020", "1%2F1%2F2021")),
    ("by group, a year", *date_range("dslre2", "1%2F1%2F2020", "1%2F1%2F2021")),
    ("by user, 20 minutes", *date_range("dslrua", "1%2F5%2F2020+12%3A00", "1%2F5%2F2020+12%3A20")),
    ("by group, 20 minutes",
     *date_range("dslre2", "1%2F5%2F2020+12%3A00", "1%2F5%2F2020+12%3A20")),
]
# The administrator's reports.
LEVEL6_REPORTS = [
    ("newest addresses (33)", "GET", "/00000033.htm", ""),
    ("archive (34)", "GET", "/00000034.htm", ""),
]


def http_text(method, path, body=""):
    text = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    if method == "POST":
        text += ("Content-Type: application/x-www-form-urlencoded\r\n"
                 f"Content-Length: {len(body)}\r\n")
    return text + "\r\n" + body


class HistoryBoard(Board):
    """The board benchmark's board with a status log and an address table filled in."""

    def __init__(self, work, users, log_rows, addresses, archive_rows):
        self.log_rows_wanted, self.addresses = log_rows, addresses
        self.archive_rows = archive_rows
        super().__init__(work, users)

    def add_users(self):
        super().add_users()
        # The reporter: level 4, a plain password that its first login hashes.
        sql(self.database, f"UPDATE usertable SET iusecuritylevel = 4, supassword = "
                           f"'{REPORTER_PASSWORD}' WHERE suserlogin = '{REPORTER}';")
        # The archive (no password) gets log rows as the main log has them.
        subprocess.run(["sqlcipher", str(self.folder / "archive.mdb")], text=True, check=True,
                       capture_output=True, input=f"""
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {self.archive_rows})
INSERT INTO log (iuserid, sFirstName, sLastName, sstatus, sipaddress, sRemarks, sreturn, ddate)
SELECT i % {self.users} + 1, 'First' || (i % {self.users}) || ' ',
    'Last' || printf('%05d', (i * 7919) % {self.users}) || ' ', 'Out', '10.0.0.1 ',
    'Archived ' || i, ' ', datetime('2017-01-01', '+' || i || ' seconds')
FROM n WHERE {self.archive_rows} > 0;
COMMIT;""")
        # Rows as the server writes them: names and address with one blank after them, a status
        # text, a remark and a return time, one second apart; addresses with a blank host name
        # and the time they were first seen.
        sql(self.database, f"""
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {self.log_rows_wanted})
INSERT INTO log (iuserid, sFirstName, sLastName, sstatus, sipaddress, sRemarks, sreturn, ddate)
SELECT i % {self.users} + 1, 'First' || (i % {self.users}) || ' ',
    'Last' || printf('%05d', (i * 7919) % {self.users}) || ' ', 'In',
    '10.' || (i / 65536 % 256) || '.' || (i / 256 % 256) || '.' || (i % 256) || ' ',
    'Remark ' || i, '3 PM', datetime('2020-01-01', '+' || i || ' seconds')
FROM n WHERE {self.log_rows_wanted} > 0;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {self.addresses})
INSERT INTO iplookup (sipaddress, sresolved, dIptime)
SELECT '10.' || (i / 65536 % 256) || '.' || (i / 256 % 256) || '.' || (i % 256), ' ',
    datetime('2020-01-01', '+' || i || ' minutes')
FROM n WHERE {self.addresses} > 0;
COMMIT;""")


def start_up(board, runs=3):
    """The median seconds to the first answer over `runs` starts, and the resident size at the
    first answer of the last start, in MiB (the server is left running)."""
    times = []
    for run in range(runs):
        times.append(board.start())
        rss, _ = board.memory()
        if run < runs - 1:
            board.stop()
    return statistics.median(times), rss


def post_status(board, count):
    """Posts `count` status changes from CLIENTS clients at once; gives the answers that were
    not a page."""
    left = [count]
    failures = [0]
    lock = threading.Lock()

    def client():
        while True:
            with lock:
                if left[0] == 0:
                    return
                left[0] -= 1
            head, _ = post(board.port, "/000000041.htm", STATUS_POST)
            if not head.startswith("HTTP/1.1 200"):
                with lock:
                    failures[0] += 1

    threads = [threading.Thread(target=client) for _ in range(CLIENTS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return failures[0]


def ask(port, source, method, path, body=""):
    """One request from `source`; gives (seconds to the whole answer, what it showed: the number
    of report rows, "limit" for the limit message, "none" for no rows, or "page")."""
    began = time.perf_counter()
    answer = request(http_text(method, path, body), source, port, timeout=60)
    seconds = time.perf_counter() - began
    if not answer.startswith(b"HTTP/1.1 200"):
        sys.exit(f"{method} {path} was answered {answer[:200]!r}")
    if LIMIT_TEXT in answer:
        return seconds, "limit"
    if b"No logged activity" in answer:
        return seconds, "none"
    rows = len(re.findall(rb"<tr><td><font size=1>", answer))
    return seconds, f"{rows} rows" if rows else "page"


def log_in(port, source, name, password):
    answer = request(login_text(name, password), source, port, timeout=60)
    if b"statchoice" not in answer:
        sys.exit(f"the login of {name} was refused")


def reports_at_rest(board, runs=5):
    """Each report `runs` times one after the other; prints the median and slowest answer and
    what it showed; gives whether every median is within 0.1 s."""
    ok = True
    for source, reports in ((REPORTER_ADDRESS, LEVEL4_REPORTS), ("127.0.0.1", LEVEL6_REPORTS)):
        for label, method, path, body in reports:
            answers = [ask(board.port, source, method, path, body) for _ in range(runs)]
            times = [seconds * 1000 for seconds, _ in answers]
            median = statistics.median(times)
            ok = ok and median <= 100
            print(f"  {label:<24} median {median:7.1f} ms, slowest {max(times):7.1f} ms: "
                  f"{answers[-1][1]}", flush=True)
    return ok


def loop_reports(port):
    """Runs in a process of its own until SIGTERM: the level-4 user asks for its report pages
    over and over; prints how many it asked for."""
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    asked = 0
    while not stop:
        for _, method, path, body in LEVEL4_REPORTS:
            ask(port, REPORTER_ADDRESS, method, path, body)
            asked += 1
    print(asked, flush=True)


def board_while_reporting(board, seconds):
    """The group board alone and while the level-4 user loops over its reports; prints the
    median and 99th percentile of each; gives whether the latter is within 0.1 s."""
    def line(name, waits):
        p99 = percentile(waits, 99)
        print(f"  group board, {name:<28} n={len(waits):<6} median "
              f"{statistics.median(waits):6.2f} ms, p99 {p99:6.2f} ms", flush=True)
        return p99

    line("alone", board_waits(board.port, seconds))
    loop = subprocess.Popen([sys.executable, __file__, "--loop-reports", str(board.port)],
                            stdout=subprocess.PIPE, text=True)
    time.sleep(1)  # the loop reaches its pace
    p99 = line("while the reports run", board_waits(board.port, seconds))
    loop.send_signal(signal.SIGTERM)
    asked = loop.communicate(timeout=120)[0].strip()
    ok = p99 <= 100
    print(f"  ({asked} report pages asked for meanwhile; goal {'met' if ok else 'MISSED'})",
          flush=True)
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--log-rows", type=int, default=1_000_000)
    ap.add_argument("--addresses", type=int, default=200_000)
    ap.add_argument("--posts", type=int, default=100_000)
    ap.add_argument("--archive-rows", type=int, default=1_000_000)
    ap.add_argument("--users", type=int, default=100)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--work", type=Path, help="folder for the boards (default: temporary)")
    ap.add_argument("--loop-reports", type=int, metavar="PORT", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.loop_reports:
        return loop_reports(args.loop_reports)
    work = args.work or Path(tempfile.mkdtemp(prefix="bvs-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    empty = Board(work / "empty", args.users)
    began = time.monotonic()
    full = HistoryBoard(work / "history", args.users, args.log_rows, args.addresses,
                        args.archive_rows)
    print(f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}; {args.users} users; "
          f"{args.log_rows:,} log rows, {args.addresses:,} addresses and {args.archive_rows:,} "
          f"archived rows laid out in {time.monotonic() - began:.0f} s", flush=True)
    ok = True
    try:
        empty_time, empty_rss = start_up(empty)
        empty.stop()
        full_time, full_rss = start_up(full)
        print(f"start-up, empty board:   {empty_time:6.3f} s, RSS at the first answer "
              f"{empty_rss:6.1f} MiB", flush=True)
        time_ok = full_time - empty_time <= 0.5
        rss_ok = full_rss - empty_rss <= 10
        ok = time_ok and rss_ok
        print(f"start-up, with history:  {full_time:6.3f} s ({full_time - empty_time:+.3f} s, goal "
              f"{'met' if time_ok else 'MISSED'}), RSS at the first answer {full_rss:6.1f} MiB "
              f"({full_rss - empty_rss:+.1f} MiB, goal {'met' if rss_ok else 'MISSED'})",
              flush=True)

        full.log_in()
        log_in(full.port, REPORTER_ADDRESS, REPORTER, REPORTER_PASSWORD)
        print(f"reports (load average {os.getloadavg()[0]:.1f}):", flush=True)
        reports_ok = reports_at_rest(full)
        print(f"  goal {'met' if reports_ok else 'MISSED'}", flush=True)
        board_ok = board_while_reporting(full, args.seconds)
        ok = ok and reports_ok and board_ok

        warm = min(1000, args.posts)
        failures = post_status(full, warm)
        after_warm, _ = full.memory()
        began = time.monotonic()
        failures += post_status(full, args.posts - warm)
        seconds = time.monotonic() - began
        after_all, peak = full.memory()
        flat_ok = abs(after_all - after_warm) <= 2 and failures == 0
        ok = ok and flat_ok
        print(f"{args.posts:,} status posts ({(args.posts - warm) / seconds:,.0f}/s, "
              f"{failures} not answered with a page): RSS {after_warm:.1f} MiB after {warm:,}, "
              f"{after_all:.1f} MiB after all ({after_all - after_warm:+.1f} MiB, goal "
              f"{'met' if flat_ok else 'MISSED'}), peak {peak:.1f} MiB", flush=True)
    finally:
        empty.stop()
        full.stop()
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    print(f"load average {os.getloadavg()[0]:.1f} at the end; goals {'met' if ok else 'MISSED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
