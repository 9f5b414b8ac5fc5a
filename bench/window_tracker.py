#!/usr/bin/env python3
"""The window rows of the tracker benchmark (run by bench/window_tracker.sh).

  window_tracker.py KAVO WORK SONG ROUNDS SECONDS

Each round runs, one after another: KAVO's window playing SONG, openmpt123 rendering it at
48 kHz to a reader that takes it at the rate it plays, and (when installed) Schism Tracker
playing it. The windows are 1280x800 (KAVO at --scale 2, Schism from its config) on SDL's
software path, each under an X server of its own without a GPU, both with SDL's dummy audio
driver (which takes the sound at a device's pace). Each process, and each X server, is measured
over the same seconds of steady state: from FROM to FROM + SECONDS after the start. CPU from
/proc in nanoseconds (summed over threads), as bench/cpu_runs.py measures it.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cpu_runs import run_openmpt123, stop, window_cpu  # noqa: E402

FROM = 4.0


def start_x():
    for n in range(140, 200):
        if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        x = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                time.sleep(0.2)
                return x, f":{n}"
            time.sleep(0.05)
        x.kill()
    sys.exit("no X server could be started")


def run_window(command, env, cwd, seconds):
    x, display = start_x()
    try:
        begin = time.monotonic()
        p = subprocess.Popen(command, env=dict(env, DISPLAY=display), cwd=cwd,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        own, server = window_cpu([p.pid, x.pid], begin, FROM, FROM + seconds)
        stop(p)
        return own, server
    finally:
        stop(x)


def main():
    kavo, work, song, rounds, seconds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), \
        float(sys.argv[5])
    program, songs = os.path.join(work, "program"), os.path.join(work, "songs")
    path = os.path.join(songs, song)
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", XDG_STATE_HOME=os.path.join(work, "state"))
    schism = shutil.which("schismtracker")
    home = os.path.join(work, "schism-home")
    os.makedirs(os.path.join(home, ".schism"), exist_ok=True)
    with open(os.path.join(home, ".schism", "config"), "w") as f:
        f.write("[Video]\nwidth=1280\nheight=800\nfullscreen=0\n")
    schism_env = dict(env, HOME=home, SDL_RENDER_DRIVER="software")
    kavo_command = [kavo, "--scale", "2", "--program-dir", program, "--drive", "A=" + program,
                    "--drive", "E=" + songs, path]
    rows = {"kavo": [], "kavo_x": [], "openmpt123": [], "schism": [], "schism_x": []}
    for r in range(rounds):
        own, server = run_window(kavo_command, env, songs, seconds)
        rows["kavo"].append(own)
        rows["kavo_x"].append(server)
        rows["openmpt123"].append(run_openmpt123(path, FROM, FROM + seconds))
        line = (f"round {r + 1}: kavo {100 * own / seconds:.2f} % + X {100 * server / seconds:.2f} %,"
                f" openmpt123 {100 * rows['openmpt123'][-1] / seconds:.2f} %")
        if schism:
            own, server = run_window([schism, "-p", path], schism_env, songs, seconds)
            rows["schism"].append(own)
            rows["schism_x"].append(server)
            line += f", schism {100 * own / seconds:.2f} % + X {100 * server / seconds:.2f} %"
        print(line, flush=True)
    med = {k: statistics.median(v) for k, v in rows.items() if v}
    pct = {k: f"{100 * v / seconds:.2f} %" for k, v in med.items()}
    print(f"module: {song}, {seconds:.0f} s a run from {FROM:.0f} s after the start, {rounds} rounds;"
          f" medians of a core: " + ", ".join(f"{k} {v}" for k, v in pct.items()))
    # Ratios of the rounds' pairs, then their median.
    print("ratio window / openmpt123: %.3f" % statistics.median(
        k / o for k, o in zip(rows["kavo"], rows["openmpt123"])))
    if schism:
        print("ratio window with its X server / schism with its X server: %.3f" % statistics.median(
            (k + kx) / (s + sx) for k, kx, s, sx in
            zip(rows["kavo"], rows["kavo_x"], rows["schism"], rows["schism_x"])))
    else:
        print("schismtracker is missing (Debian package schism): its row is skipped")


main()
