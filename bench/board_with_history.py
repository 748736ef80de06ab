#!/usr/bin/env python3
"""The server's start-up and memory on a board with a long history, measured by hand (not a test):

  bench/board_with_history.py [--log-rows N] [--addresses N] [--posts N] [--users N]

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
Build first (cmake --build --preset default); it needs Python 3 and sqlcipher.
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

# The board benchmark's laid-out board and SQL on its encrypted main database.
from board_vs_nginx import STATUS_POST, Board, post, sql

CLIENTS = 8


class HistoryBoard(Board):
    """The board benchmark's board with a status log and an address table filled in."""

    def __init__(self, work, users, log_rows, addresses):
        self.log_rows_wanted, self.addresses = log_rows, addresses
        super().__init__(work, users)

    def add_users(self):
        super().add_users()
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


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--log-rows", type=int, default=1_000_000)
    ap.add_argument("--addresses", type=int, default=200_000)
    ap.add_argument("--posts", type=int, default=100_000)
    ap.add_argument("--users", type=int, default=100)
    ap.add_argument("--work", type=Path, help="folder for the boards (default: temporary)")
    args = ap.parse_args()
    work = args.work or Path(tempfile.mkdtemp(prefix="bvs-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    empty = Board(work / "empty", args.users)
    began = time.monotonic()
    full = HistoryBoard(work / "history", args.users, args.log_rows, args.addresses)
    print(f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}; {args.users} users; "
          f"{args.log_rows:,} log rows and {args.addresses:,} addresses laid out in "
          f"{time.monotonic() - began:.0f} s", flush=True)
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
