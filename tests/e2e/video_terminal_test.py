#!/usr/bin/env python3
"""--video on the terminal: the progress line (and none when standard error is not a terminal),
Ctrl-C finishing a playable file, and a full disk (a file size limit) ending with a message and
no file left.

Usage: video_terminal_test.py KAVO DATA_DIR WORK_DIR
"""
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import time

kavo, data, work = sys.argv[1:4]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
song = os.path.join(data, 'KIRAKIRA.MID')
env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, 'state'))
failures = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failures.append(what)


def command(out, *more):
    return [kavo, '--program-dir', data, '--soundfont', '/usr/share/sounds/sf2/TimGM6mb.sf2',
            '--video', out, *more, song]


def leftovers():
    """Files of the work directory other than those named."""
    return sorted(f for f in os.listdir(work) if f.startswith('.'))


def probe_warnings(path):
    run = subprocess.run(['ffprobe', '-v', 'warning', '-show_format', path],
                         capture_output=True, text=True)
    return run.returncode, run.stderr


def duration(path):
    run = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'format=duration', '-of',
                          'default=nw=1:nk=1', path], capture_output=True, text=True)
    return float(run.stdout.strip() or 0)


def run_on_terminal(args, until=None):
    """Runs with standard error on a pseudo-terminal; returns (status, what it wrote). With
    until, sends SIGINT once until(what it wrote) holds."""
    master, slave = pty.openpty()
    child = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=slave, env=env)
    os.close(slave)
    said = b''
    sent = False
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            child.kill()
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the child has closed the terminal
            break
        if not chunk:
            break
        said += chunk
        if until is not None and not sent and until(said):
            child.send_signal(signal.SIGINT)
            sent = True
    os.close(master)
    return child.wait(), said.decode('utf-8', 'replace')


# The progress line: rewritten in place, the last one kept with the whole length done.
out = os.path.join(work, 'progress.mp4')
status, said = run_on_terminal(command(out, '--video-length', '8'))
last = said.rstrip('\r\n').split('\r')[-1]
check(status == 0, f'a video on a terminal ends with 0 (got {status})')
check(last.startswith('KIRAKIRA.MID  0:08.0 of 0:08  100%') and 'x real time' in last and
      last.endswith('0:00 left\x1b[K'), f'the last progress line: {last!r}')
check(said.endswith('\n'), 'the progress line ends with a new line')

# Not on a terminal: no progress line.
out = os.path.join(work, 'quiet.webm')
run = subprocess.run(command(out, '--video-length', '2'), stdout=subprocess.DEVNULL,
                     stderr=subprocess.PIPE, env=env)
check(run.returncode == 0 and run.stderr == b'',
      f'without a terminal nothing is said (status {run.returncode}, {run.stderr[:200]!r})')

# Ctrl-C once the video is under way: a complete file up to then, exit status 130.
out = os.path.join(work, 'interrupted.mp4')


def two_seconds_in(said):
    """The progress line has shown 2 seconds of video or more."""
    times = re.findall(rb'  (\d+):(\d\d)\.\d of', said)
    return bool(times) and int(times[-1][0]) * 60 + int(times[-1][1]) >= 2


status, said = run_on_terminal(command(out, '--video-length', '10:00'), until=two_seconds_in)
check(status == 130, f'Ctrl-C ends with 130 (got {status}): {said[-300:]!r}')
code, warnings = probe_warnings(out)
length = duration(out)
check(code == 0 and warnings == '', f'the interrupted file reads without warnings: {warnings!r}')
check(2 < length < 600, f'it holds the video up to Ctrl-C ({length} s)')
check(leftovers() == [], f'no temporary file is left: {leftovers()}')


# A full disk: a file size limit, reached after the first few seconds of video.
def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (300_000, 300_000))


out = os.path.join(work, 'full.mp4')
run = subprocess.run(command(out, '--video-length', '60'), stdout=subprocess.DEVNULL,
                     stderr=subprocess.PIPE, env=env, preexec_fn=limit_file_size)
message = run.stderr.decode('utf-8', 'replace')
check(run.returncode == 1, f'a full disk ends with 1 (got {run.returncode})')
check(f'kavo: cannot write {out}: File too large' in message, f'and says so: {message[-300:]!r}')
check(not os.path.exists(out) and leftovers() == [],
      f'and leaves no file: {os.listdir(work)}')

sys.exit(1 if failures else 0)
