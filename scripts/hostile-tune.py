#!/usr/bin/env python3
"""Times the front ends on a hostile tune of our own, in seconds of wall time.

The tune (the same bytes as tests/length/length_tunes.h's hostile_tune()):
paced by the CIA timer at its fastest, 999 calls a second; each play call
sets a new pitch from a 24-bit counter, so its state never repeats within
10 minutes, and then loops until the 1,000,000-cycle bound stops it. A scan
of its whole 10 minutes would run 600,000 such calls.

Measures
  info                     how long `zirpel-cli info` takes to answer
  length                   the same for `zirpel-cli length` (its default budget)
  play, SIGTERM            `zirpel-cli play` on a pseudo-terminal, SIGTERM once
                           its status line is there: the seconds to its end
  dialog, SIGTERM          `zirpel` with the tune, on a private session bus
                           (the media-player interface scans the length), SIGTERM
                           once the scan has run for a while: the seconds to its end

Usage: scripts/hostile-tune.py [--build build] [--runs 5] [--save FILE.sid]
"""
import argparse
import os
import pty
import select
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def hostile_tune():
    header = bytearray(0x7C)
    header[0:4] = b"PSID"
    # version 2, data at $7C, load address from the data, init $1000,
    # play $1003, 1 subsong, start song 1, speed byte 3 (the CIA timer)
    struct.pack_into(">HHHHHHHI", header, 4, 2, 0x7C, 0, 0x1000, 0x1003, 1, 1, 3)
    for at, text in ((0x16, b"Golden Tune"), (0x36, b"Zirpel Tests"), (0x56, b"2026 Zirpel")):
        header[at:at + len(text)] = text
    data = bytearray([0xEA] * 0x80)
    data[0x00:0x06] = bytes([0x4C, 0x60, 0x10, 0x4C, 0x30, 0x10])  # JMP $1060 (init), JMP $1030
    data[0x10:0x28] = bytes([
        0xA9, 0x0F, 0x8D, 0x18, 0xD4,  # LDA #$0F, STA $D418
        0xA9, 0x21, 0x8D, 0x04, 0xD4,  # LDA #$21, STA $D404: a gated sawtooth
        0xA9, 0xF0, 0x8D, 0x06, 0xD4,  # LDA #$F0, STA $D406
        0xA9, 0x00, 0x8D, 0x00, 0x11, 0x8D, 0x01, 0x11,  # the counter at $1100 = 0
        0x60])
    data[0x30:0x4C] = bytes([
        0xEE, 0x00, 0x11, 0xD0, 0x08,  # INC $1100, BNE set
        0xEE, 0x01, 0x11, 0xD0, 0x03,  # INC $1101, BNE set
        0xEE, 0x02, 0x11,              # INC $1102
        0xAD, 0x00, 0x11, 0x8D, 0x00, 0xD4,  # set: the counter is the pitch
        0xAD, 0x01, 0x11, 0x8D, 0x01, 0xD4,
        0x4C, 0x49, 0x10])             # JMP $1049: itself, until the bound
    data[0x60:0x6D] = bytes([
        0xA9, 0xD9, 0x8D, 0x04, 0xDC,  # CIA 1 timer A latch $03D9: 986 cycles
        0xA9, 0x03, 0x8D, 0x05, 0xDC,
        0x4C, 0x10, 0x10])             # JMP $1010
    return bytes(header) + bytes([0x00, 0x10]) + bytes(data)


def timed(args, env=None):
    start = time.monotonic()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                   timeout=3600)
    return time.monotonic() - start


def play_until_signal(cli, tune):
    """Seconds from SIGTERM to the end of `zirpel-cli play` on a terminal."""
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(cli, [cli, "play", tune], env)
    screen = b""
    deadline = time.monotonic() + 600
    while b"finding the length" not in screen and b"subsong 1 / 1   0:0" not in screen:
        if time.monotonic() > deadline:
            break
        r, _, _ = select.select([fd], [], [], 0.1)
        if r:
            try:
                screen += os.read(fd, 4096)
            except OSError:
                break
    shown = time.monotonic()
    os.kill(pid, signal.SIGTERM)
    start = time.monotonic()
    while True:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            break
        r, _, _ = select.select([fd], [], [], 0.01)
        if r:
            try:
                os.read(fd, 4096)
            except OSError:
                pass
    os.close(fd)
    return time.monotonic() - start, shown


def thread_ticks(pid, name):
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                if f.read().strip() != name:
                    continue
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                stat = f.read()
            return int(stat[stat.rfind(")") + 2:].split()[11])
    except OSError:
        pass
    return -1


def dialog_until_signal(program, tune):
    """Seconds from SIGTERM to the end of the dialog while it scans the length."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                           stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="dummy",
               DBUS_SESSION_BUS_ADDRESS=address)
    p = subprocess.Popen([program, tune], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 600
    while thread_ticks(p.pid, "mpris-length") < 50 and time.monotonic() < deadline:
        time.sleep(0.01)
    p.send_signal(signal.SIGTERM)
    start = time.monotonic()
    p.wait()
    seconds = time.monotonic() - start
    bus.terminate()
    bus.wait()
    return seconds


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.path.join(os.path.dirname(here), "build"))
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--save", help="also write the tune to this file")
    a = p.parse_args()
    cli = os.path.join(a.build, "cli/zirpel-cli")
    program = os.path.join(a.build, "ui/zirpel")
    tune_bytes = hostile_tune()
    if a.save:
        with open(a.save, "wb") as f:
            f.write(tune_bytes)
    with tempfile.TemporaryDirectory() as d:
        tune = os.path.join(d, "hostile.sid")
        with open(tune, "wb") as f:
            f.write(tune_bytes)
        rows = {
            "info": lambda: timed([cli, "info", tune]),
            "length": lambda: timed([cli, "length", tune]),
            "play, SIGTERM": lambda: play_until_signal(cli, tune)[0],
        }
        if os.path.exists(program):
            rows["dialog, SIGTERM"] = lambda: dialog_until_signal(program, tune)
        print(f"hostile tune, {len(tune_bytes)} bytes; seconds over {a.runs} runs")
        for name, measure in rows.items():
            runs = [measure() for _ in range(a.runs)]
            print(f"  {name:16} median {statistics.median(runs):7.3f}  "
                  f"min {min(runs):7.3f}  max {max(runs):7.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
