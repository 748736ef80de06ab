#!/usr/bin/env python3
"""The group board's latency while people log in, measured by hand (not a test):

  bench/board_under_logins.py [--clients N] [--seconds S] [--flood-seconds S] [--lane-seconds S]
                              [--only lane|upkeep] [--server PATH]

Lays out a board on a machine of its own (a temporary BVS_MACHINE) with 27 users in the board's
group, among them a level-1 user "lowu", and 400 users to guess at (each with a real password
hash), starts build/bin's BVSServer on 127.0.0.1 and measures the group board at c=1 (one
request after the other, from 127.0.0.9) three times in one run:
  1. with nothing else going on;
  2. while N clients (default 16), each from an address of its own, log in as lowu with the
     right password as fast as they are answered;
  3. while N guessers post wrong passwords, each guess from a new address (127.10.x.y) and
     against the next of the 400 users, so that neither the address's nor the user's wait
     stops the hashing.
The logins run in a process of their own, so that they take nothing from the measuring
client. Prints the median and 99th percentile of each, their ratio and difference to the
first, the answers the logins got, and whether the goal holds: median within 2x and p99
within 20 ms of the board alone. Then a burst: 400 logins with the right password sent at
once, over 50 of the users to guess at (8 each), each from an address of its own
(127.20.x.y); it prints the answers they got (the group board, or the wait page for those that
found no room among the logins waiting to be compared) and the time from the burst's start to
its last answer. The goal: every login answered. Then a flood: for 30 s, 200 wrong-password
logins a second, each from a new address (127.30.x.y) and against the next of the 400 users,
while lowu logs in once a second (each login sent on time, whatever the answers before it) from
127.0.5.1, an address it logged in from before; it prints how many of lowu's logins got the
board, their median and worst answer times, and the answers the flood got. The goal: every one
of lowu's logins gets the board. Last, one account
holding the lane of known addresses: the level-1 user "member1" logs in once from each of 400
addresses (127.40.x.y), and then, for 30 s, each of those addresses logs in as member1 again as
soon as it is answered, while lowu logs in once a second from 127.0.5.1; it prints how many of
lowu's logins got the board, their median and worst answer times, and what member1's logins
got. The goal: every one of lowu's logins gets the board, the worst within 0.5 s. Then the
throttle's upkeep: on a freshly started server, 900 logins as a name that is no user, each from
a new address (127.60.x.y), four at a time, and the CPU time its threads used over them (the
scheduler's count in /proc/<pid>/task/*/schedstat), five times, each on a server started
afresh; then, on the last, such logins until the server holds 30,000 addresses, and five more
batches of 900. It prints the CPU time per failure of each batch. The goal: the median at
30,000 addresses within 2x of the median under 1,000 (on a busy machine the batches spread by a
third; the server's address table, which gets a row for each new address, grows as well).

--only lane or --only upkeep runs that part alone; --server PATH measures that BVSServer
(another build, to compare with) in place of build/bin's. Build first (cmake --build --preset
default).
"""
import argparse
import asyncio
import os
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# The raw request from a source address of the login-page benchmark, and the board
# benchmark's laid-out board and SQL on its encrypted main database.
from board_vs_nginx import ADMIN_PASSWORD, Board, sql
from front_door import request

BOARD = "/000000041.htm"
TARGETS = 400
BURST = 400
BURST_USERS = 50
FLOOD_RATE = 200
KNOWN_USER_ADDRESS = "127.0.5.1"
LANE_ADDRESSES = 400
LANE_USER, LANE_PASSWORD = "member1", "unused"
UPKEEP_BATCH = 900
UPKEEP_HELD = 30000
UPKEEP_ROUNDS = 5


def login_text(name, password):
    body = f"BVSpage=BVSLogin&ipaddress=x&lname={name}&pword={password}"
    return f"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {len(body)}\r\n\r\n{body}"


def kind_of(answer):
    """What a login's answer is: the board, a wrong password, the wait page, or other."""
    return ("board" if b"statchoice" in answer else
            "invalid" if b"Password invalid" in answer else
            "wait" if b"Too many failed logins" in answer else "other")


def board_waits(port, seconds):
    """The group board fetched one request after the other for `seconds`; the waits in ms."""
    text = f"GET {BOARD} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    waits = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.perf_counter()
        answer = request(text, "127.0.0.9", port)
        waits.append((time.perf_counter() - start) * 1000)
        assert answer.startswith(b"HTTP/1.1 200") and b"statchoice" in answer, answer[:200]
    return waits


def load(kind, port, clients):
    """Runs in a process of its own until SIGTERM: `clients` threads logging in (kind "right")
    or guessing (kind "wrong"); prints the answers they got when it ends."""
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    counts = {"board": 0, "invalid": 0, "wait": 0, "other": 0}
    lock = threading.Lock()
    next_guess = [0]

    def client(i):
        while not stop.is_set():
            if kind == "right":
                source, text = f"127.0.5.{i + 1}", login_text("lowu", "lowpw")
            else:
                with lock:
                    n = next_guess[0]
                    next_guess[0] += 1
                source = f"127.10.{n // 250 % 250 + 1}.{n % 250 + 1}"
                text = login_text(f"g{n % TARGETS:03d}", "guess")
            try:
                answer = request(text, source, port)
            except OSError:
                answer = b""
            with lock:
                counts[kind_of(answer)] += 1

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    while not stop.is_set():
        stop.wait(0.1)
    for t in threads:
        t.join()
    print(" ".join(f"{k}={v}" for k, v in counts.items()), flush=True)


def percentile(waits, p):
    waits = sorted(waits)
    return waits[min(len(waits) - 1, int(len(waits) * p / 100))]


def report(name, waits, base=None):
    median, p99 = statistics.median(waits), percentile(waits, 99)
    line = f"{name:<34} n={len(waits):<6} median {median:6.2f} ms  p99 {p99:6.2f} ms"
    ok = True
    if base:
        ok = median <= 2 * base[0] and p99 <= base[1] + 20
        line += (f"  median x{median / base[0]:.2f}, p99 +{p99 - base[1]:.2f} ms"
                 f"  goal {'met' if ok else 'MISSED'}")
    print(line, flush=True)
    return (median, p99), ok


def under_load(kind, port, args, base):
    loader = subprocess.Popen([sys.executable, __file__, "--load", kind, "--port", str(port),
                               "--clients", str(args.clients)],
                              stdout=subprocess.PIPE, text=True)
    time.sleep(1)  # the loaders reach their pace
    what = "logging in" if kind == "right" else "guessing"
    _, ok = report(f"group board, {args.clients} {what}", board_waits(port, args.seconds), base)
    loader.send_signal(signal.SIGTERM)
    answers = loader.communicate(timeout=60)[0].strip()
    print(f"  {args.clients} {what}: {answers}", flush=True)
    return ok


def burst(port):
    """BURST logins with the right password at once, over BURST_USERS of the users to guess at,
    each from an address of its own; prints the answers and the time to the last one."""
    ready = threading.Barrier(BURST + 1)
    lock = threading.Lock()
    counts = {"board": 0, "invalid": 0, "wait": 0, "other": 0}
    last = [0.0]

    def client(i):
        source = f"127.20.{i // 250 + 1}.{i % 250 + 1}"
        text = login_text(f"g{i % BURST_USERS:03d}", ADMIN_PASSWORD)
        ready.wait()
        try:
            answer = request(text, source, port, timeout=300)
        except OSError:
            answer = b""
        done = time.perf_counter()
        with lock:
            counts[kind_of(answer)] += 1
            last[0] = max(last[0], done)

    threads = [threading.Thread(target=client, args=(i,)) for i in range(BURST)]
    for t in threads:
        t.start()
    ready.wait()
    start = time.perf_counter()
    for t in threads:
        t.join()
    ok = counts["board"] + counts["wait"] == BURST
    print(f"burst of {BURST} logins over {BURST_USERS} users: "
          + " ".join(f"{k}={v}" for k, v in counts.items())
          + f"; last answer after {last[0] - start:.2f} s  goal {'met' if ok else 'MISSED'}",
          flush=True)
    return ok


async def request_async(text, source, port):
    """`request` for asyncio, with a longer time: the answer, or nothing when none came."""
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0))
        writer.write(text.encode())
        answer = await asyncio.wait_for(reader.read(), 120)
        writer.close()
        return answer
    except (OSError, asyncio.TimeoutError):
        return b""


def flood_load(port, seconds):
    """Runs in a process of its own: FLOOD_RATE wrong-password logins a second for `seconds`,
    each from a new address and against the next of the users to guess at, each sent on time
    whatever the answers before it; prints the answers they got once all are in."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    counts = {"board": 0, "invalid": 0, "wait": 0, "other": 0}

    async def guess(n):
        source = f"127.30.{n // 250 % 250 + 1}.{n % 250 + 1}"
        answer = await request_async(login_text(f"g{n % TARGETS:03d}", "guess"), source, port)
        counts[kind_of(answer)] += 1

    async def run():
        loop = asyncio.get_running_loop()
        start = loop.time()
        tasks = []
        for n in range(int(seconds * FLOOD_RATE)):
            await asyncio.sleep(max(0.0, start + n / FLOOD_RATE - loop.time()))
            tasks.append(asyncio.create_task(guess(n)))
        await asyncio.gather(*tasks)

    asyncio.run(run())
    print(" ".join(f"{k}={v}" for k, v in counts.items()), flush=True)


def own_desk_logins(port, seconds, loader_args, what, loader_name, worst_goal=None):
    """lowu logging in once a second from an address it logged in from before (each login sent
    on time, whatever the answers before it), while a loader (this script with `loader_args`)
    runs in a process of its own; prints what lowu's logins got and how long they took beside
    `what` the loader does, and what the loader's logins got. The goal: every one of lowu's
    logins gets the board (and within `worst_goal` ms, when given)."""
    loader = subprocess.Popen([sys.executable, __file__, "--port", str(port)] + loader_args,
                              stdout=subprocess.PIPE, text=True)
    time.sleep(2)  # the waiting logins have piled up
    load = os.getloadavg()[0]
    waits, kinds = [], {"board": 0, "invalid": 0, "wait": 0, "other": 0}
    lock = threading.Lock()

    def log_in():
        began = time.perf_counter()
        try:
            answer = request(login_text("lowu", "lowpw"), KNOWN_USER_ADDRESS, port, timeout=120)
        except OSError:
            answer = b""
        with lock:
            waits.append((time.perf_counter() - began) * 1000)
            kinds[kind_of(answer)] += 1

    logins = []
    start = time.monotonic()
    for n in range(int(seconds) - 3):
        time.sleep(max(0.0, start + n - time.monotonic()))
        logins.append(threading.Thread(target=log_in))
        logins[-1].start()
    for login in logins:
        login.join()
    answers = loader.communicate(timeout=300)[0].strip()
    ok = kinds["board"] == len(waits) and (worst_goal is None or max(waits) <= worst_goal)
    print(f"{what} for {seconds:g} s (load average {load:.1f}): lowu at its own address got the "
          f"board {kinds['board']} of {len(waits)} times, median "
          f"{statistics.median(waits):.1f} ms, worst {max(waits):.1f} ms  "
          f"goal {'met' if ok else 'MISSED'}", flush=True)
    print(f"  lowu: {' '.join(f'{k}={v}' for k, v in kinds.items())}; {loader_name}: {answers}",
          flush=True)
    return ok


def flood(port, seconds):
    """lowu at its own address while the flood runs."""
    return own_desk_logins(port, seconds, ["--flood", "--flood-seconds", str(seconds)],
                           f"flood of {FLOOD_RATE} wrong logins/s over {TARGETS} users",
                           "the flood")


def lane_address(n):
    return f"127.40.{n // 250 + 1}.{n % 250 + 1}"


def prime_lane(port):
    """LANE_USER logs in once from each of LANE_ADDRESSES addresses, eight at a time, so that
    the server knows them all as the user's."""
    def client(first):
        for n in range(first, LANE_ADDRESSES, 8):
            for _ in range(100):
                answer = request(login_text(LANE_USER, LANE_PASSWORD), lane_address(n), port,
                                 timeout=120)
                if kind_of(answer) != "wait":
                    break
                time.sleep(1)
            assert kind_of(answer) == "board", answer[:300]

    threads = [threading.Thread(target=client, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def lane_load(port, seconds):
    """Runs in a process of its own: each of LANE_ADDRESSES addresses logs in as LANE_USER
    again as soon as it is answered, for `seconds`; prints the answers they got."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    counts = {"board": 0, "invalid": 0, "wait": 0, "other": 0}
    text = login_text(LANE_USER, LANE_PASSWORD)

    async def desk(n, end):
        while asyncio.get_running_loop().time() < end:
            counts[kind_of(await request_async(text, lane_address(n), port))] += 1

    async def run():
        end = asyncio.get_running_loop().time() + seconds
        await asyncio.gather(*(desk(n, end) for n in range(LANE_ADDRESSES)))

    asyncio.run(run())
    print(" ".join(f"{k}={v}" for k, v in counts.items()), flush=True)


def lane(port, seconds):
    """lowu at its own address while LANE_USER logs in from all its addresses without pause."""
    prime_lane(port)
    return own_desk_logins(port, seconds, ["--lane", "--lane-seconds", str(seconds)],
                           f"{LANE_USER} logging in from {LANE_ADDRESSES} of its addresses "
                           f"without pause", LANE_USER, worst_goal=500)


def upkeep_address(n):
    return f"127.60.{n // 250 + 1}.{n % 250 + 1}"


def cpu_seconds(pid):
    """The CPU time the process's threads have used so far, in seconds: the scheduler's count
    in nanoseconds (/proc/<pid>/stat's user and system times come in 10 ms ticks, a tenth of
    what a batch of 900 failed logins takes)."""
    tasks = Path("/proc") / str(pid) / "task"
    return sum(int((task / "schedstat").read_text().split()[0]) for task in tasks.iterdir()) / 1e9


def fail_logins(port, first, count):
    """Logins as a name that is no user from upkeep addresses first to first + count - 1, four
    at a time."""
    text = login_text("nobody", "guess")

    def client(k):
        for n in range(first + k, first + count, 4):
            answer = request(text, upkeep_address(n), port)
            assert b"nobody was not found" in answer, answer[:300]

    threads = [threading.Thread(target=client, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def upkeep(board):
    """The server's CPU time per failed login from a new address while it holds under 1,000
    addresses (on servers started afresh) and once it holds 30,000 (on the last of them)."""
    def per_failure(first):
        before = cpu_seconds(board.process.pid)
        fail_logins(board.port, first, UPKEEP_BATCH)
        return (cpu_seconds(board.process.pid) - before) / UPKEEP_BATCH * 1e6

    few = []
    for _ in range(UPKEEP_ROUNDS):
        board.stop()
        board.start()
        few.append(per_failure(0))
    fail_logins(board.port, UPKEEP_BATCH, UPKEEP_HELD - UPKEEP_BATCH)
    many = [per_failure(UPKEEP_HELD + i * UPKEEP_BATCH) for i in range(UPKEEP_ROUNDS)]
    ratio = statistics.median(many) / statistics.median(few)
    ok = ratio <= 2
    print(f"failed logins from new addresses, server CPU per failure: under 1,000 held "
          f"{' '.join(f'{us:.0f}' for us in few)} us, at {UPKEEP_HELD:,} held "
          f"{' '.join(f'{us:.0f}' for us in many)} us (medians x{ratio:.2f})  "
          f"goal {'met' if ok else 'MISSED'}", flush=True)
    return ok


class LoginBoard(Board):
    """The board laid out for the logins: the users below in place of the board benchmark's."""

    def add_users(self):
        # 24 more users in the board's group beside the administrator and the guest, lowu (a
        # plain password, hashed by its first login) and the users to guess at in a group of
        # their own, with the administrator's hash.
        sql(self.database, f"""
BEGIN;
INSERT INTO groups (sgroupdescription, sgroupremarks) VALUES ('Targets', ' ');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 24)
INSERT INTO usertable (suserlogin, supassword, sufirstname, sulastname, iugroup,
    iusecuritylevel, slastipaddress)
SELECT 'member' || i, 'unused', 'First' || i, 'Last' || i, 1, 1, ' ' FROM n;
INSERT INTO usertable (suserlogin, supassword, sufirstname, sulastname, iugroup,
    iusecuritylevel, slastipaddress) VALUES ('lowu', 'lowpw', 'Low', 'User', 1, 1, ' ');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {TARGETS - 1})
INSERT INTO usertable (suserlogin, supassword, sufirstname, sulastname, iugroup,
    iusecuritylevel, slastipaddress)
SELECT printf('g%03d', i), (SELECT supassword FROM usertable WHERE suserlogin = 'admin'),
    'Guess', 'Target' || i, (SELECT igroupid FROM groups WHERE sgroupdescription = 'Targets'),
    1, ' ' FROM n;
INSERT INTO status (iuserid, iStatus, sRemark, sReturnDesc, dTimeStamp)
SELECT iuserid, iuserid % 4, 'Remark ' || iuserid, '3 PM', datetime('now', 'localtime')
FROM usertable WHERE iuserid NOT IN (SELECT iuserid FROM status);
COMMIT;""")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--clients", type=int, default=16)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--flood-seconds", type=float, default=30)
    ap.add_argument("--lane-seconds", type=float, default=30)
    ap.add_argument("--only", choices=["lane", "upkeep"])
    ap.add_argument("--server", type=Path)
    ap.add_argument("--load", choices=["right", "wrong"], help=argparse.SUPPRESS)
    ap.add_argument("--flood", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--lane", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--port", type=int, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.load:
        return load(args.load, args.port, args.clients)
    if args.flood:
        return flood_load(args.port, args.flood_seconds)
    if args.lane:
        return lane_load(args.port, args.lane_seconds)

    work = Path(tempfile.mkdtemp(prefix="bvs-bench-"))
    board = LoginBoard(work, 27 + TARGETS)
    if args.server:
        shutil.copy(args.server, board.folder / "BVSServer")
    port = board.port
    try:
        board.start()
        first = request(login_text("lowu", "lowpw"), KNOWN_USER_ADDRESS, port)
        assert b"statchoice" in first, first[:300]
        print(f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}; "
              f"{args.seconds:g} s each", flush=True)
        ok = True
        if not args.only:
            base, _ = report("group board alone", board_waits(port, args.seconds))
            ok = under_load("right", port, args, base)
            ok = under_load("wrong", port, args, base) and ok
            ok = burst(port) and ok
            ok = flood(port, args.flood_seconds) and ok
        if args.only in (None, "lane"):
            ok = lane(port, args.lane_seconds) and ok
        if args.only in (None, "upkeep"):
            ok = upkeep(board) and ok
        print(f"load average {os.getloadavg()[0]:.1f} at the end; goal "
              f"{'met' if ok else 'MISSED'}", flush=True)
    finally:
        board.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
