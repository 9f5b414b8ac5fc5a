"""What the whole-process benchmarks share: a process's CPU from /proc (the scheduler's
nanoseconds summed over its threads), measured over the same seconds of steady state after its
start, and openmpt123 rendering a module at 48 kHz to a reader that takes it at the rate it
plays. Imported by the benchmark scripts."""
import os
import signal
import subprocess
import time


def cpu_s(pid):
    total = 0
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
    except (OSError, ValueError):
        return None
    return total / 1e9


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def window_cpu(pids, begin, start, end, tick=None):
    """CPU of each pid from start to end seconds after begin (None for one that ended);
    tick() is called every 5 ms meanwhile."""
    marks = {}
    while True:
        now = time.monotonic() - begin
        for point in (start, end):
            if point not in marks and now >= point:
                marks[point] = [cpu_s(p) for p in pids]
        if end in marks:
            break
        if tick:
            tick(now)
        time.sleep(0.005)
    return [None if a is None or b is None else b - a for a, b in zip(marks[start], marks[end])]


def run_measured(command, start, end, **popen):
    """Runs command, returns its CPU from start to end seconds after its start, then stops it."""
    p = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **popen)
    (cpu,) = window_cpu([p.pid], time.monotonic(), start, end)
    stop(p)
    return cpu


def run_openmpt123(path, start, end):
    """openmpt123 playing path at 48 kHz, taken at the rate it plays: its CPU from start to end
    seconds after its start."""
    p = subprocess.Popen(["openmpt123", "--batch", "--quiet", "--no-float", "--samplerate", "48000",
                          "--repeat", "-1", "--stdout", path],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    taken = 0

    def read(now):
        nonlocal taken
        due = now * 48000 * 4
        while taken < due:
            chunk = p.stdout.read(min(16384, int(due - taken) + 1))
            if not chunk:
                break
            taken += len(chunk)

    (cpu,) = window_cpu([p.pid], time.monotonic(), start, end, read)
    stop(p)
    p.stdout.close()
    return cpu
