#!/usr/bin/env python3
"""Runs one command for the benchmark scripts and prints what it cost, as one JSON line.

  proc_run.py [--start-file F] [--seconds T] [--window A:B] [--env K=V]... -- COMMAND...

--start-file F   the music starts when F first has bytes; the command is stopped (SIGTERM)
                 T seconds later. Without it the command is stopped T seconds after it started
                 (or runs to its end when no --seconds is given).
--window A:B     also report the CPU used from A to B seconds after the start (of the music
                 with --start-file), read from /proc (in nanoseconds where the kernel keeps
                 them): a steady-state figure without start-up.
--also PID       report the CPU of that process (an X server) over the same window too.
Output: cpu_s (user + system of the whole process), wall_s, max_rss_mb, window_cpu_s,
window_s, also_window_cpu_s, start_s (when the music started, from the command's start).
"""
import json
import os
import signal
import subprocess
import sys
import time

TICKS = os.sysconf('SC_CLK_TCK')


def proc_cpu(pid):
    """CPU seconds of a running process: the scheduler's nanoseconds summed over its threads
    where the kernel keeps them, else user + system time in clock ticks."""
    try:
        total = 0
        for tid in os.listdir(f'/proc/{pid}/task'):
            with open(f'/proc/{pid}/task/{tid}/schedstat') as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (OSError, ValueError, IndexError):
        pass
    try:
        with open(f'/proc/{pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime
    except OSError:
        return None


def main():
    args = sys.argv[1:]
    start_file, seconds, window, env, also = None, None, None, dict(os.environ), None
    while args and args[0] != '--':
        opt = args.pop(0)
        if opt == '--start-file':
            start_file = args.pop(0)
        elif opt == '--seconds':
            seconds = float(args.pop(0))
        elif opt == '--window':
            a, b = args.pop(0).split(':')
            window = (float(a), float(b))
        elif opt == '--also':
            also = int(args.pop(0))
        elif opt == '--env':
            k, v = args.pop(0).split('=', 1)
            env[k] = v
        else:
            sys.exit(f'proc_run.py: unknown option {opt}')
    command = args[1:]
    begin = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=env)
    result = None

    def running():
        nonlocal result
        if result is None:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid != 0:
                result = (status, usage)
        return result is None

    origin = begin
    if start_file:
        while running():
            if os.path.exists(start_file) and os.path.getsize(start_file) > 0:
                break
            time.sleep(0.002)
        origin = time.monotonic()
    marks, also_marks = {}, {}
    stop_at = origin + seconds if seconds is not None else None
    points = sorted(set(window)) if window else []
    while running():
        now = time.monotonic()
        while points and now - origin >= points[0]:
            point = points.pop(0)
            marks[point] = proc_cpu(child.pid)
            if also is not None:
                also_marks[point] = proc_cpu(also)
        if stop_at is not None and now >= stop_at:
            child.send_signal(signal.SIGTERM)
            break
        time.sleep(0.001 if stop_at is not None and stop_at - now < 0.02 else 0.01)
    if result is None:
        _, status, usage = os.wait4(child.pid, 0)
    else:
        status, usage = result
    wall = time.monotonic() - begin
    out = {'cpu_s': usage.ru_utime + usage.ru_stime, 'wall_s': wall,
           'max_rss_mb': usage.ru_maxrss / 1024, 'start_s': origin - begin,
           'status': os.waitstatus_to_exitcode(status), 'begin_monotonic': begin}
    if window and all(marks.get(p) is not None for p in window):
        out['window_cpu_s'] = marks[window[1]] - marks[window[0]]
        out['window_s'] = window[1] - window[0]
        if also is not None and all(also_marks.get(p) is not None for p in window):
            out['also_window_cpu_s'] = also_marks[window[1]] - also_marks[window[0]]
    print(json.dumps(out))


main()
