#!/usr/bin/env python3
"""A card sound source whose clock is off by a chosen amount, for the rig.

Writes two steady tones (float32 stereo at a nominal 48 kHz: 1234.5 Hz left,
1733.7 Hz right, amplitude 0.5) into the FIFO of a PulseAudio
module-pipe-source, paced at 48000 * (1 + ppm / 1e6) frames per second of the
system clock. module-pipe-source delivers at the pace its writer writes, so
the source behaves like a card whose clock runs off by that much against the
rig's sinks (a writer at +1 % gave 48 539 frames/s at the source).

  paced_source.py FIFO PPM [SECONDS]

Neither tone's period divides any packet length (10 ms = 480 frames, 20 ms,
...): a lost or repeated packet leaves a phase step in both. The pattern
repeats every 160 000 frames exactly, so it is computed once.
"""
import array
import math
import os
import sys
import time

RATE = 48000
LEFT, RIGHT = 1234.5, 1733.7
CYCLE = 160000  # 1234.5 Hz repeats after 32 000 frames, 1733.7 Hz after 160 000
CHUNK = 240     # 5 ms per write


def main():
    fifo, ppm = sys.argv[1], float(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 1e9
    buf = array.array('f', [0.0] * (2 * CYCLE))
    for i in range(CYCLE):
        buf[2 * i] = 0.5 * math.sin(2 * math.pi * LEFT * i / RATE)
        buf[2 * i + 1] = 0.5 * math.sin(2 * math.pi * RIGHT * i / RATE)
    data = buf.tobytes()
    data += data[:CHUNK * 8]  # so that every chunk is one slice
    pace = RATE * (1 + ppm / 1e6)
    fd = os.open(fifo, os.O_WRONLY)
    start = time.monotonic()
    written = 0
    pos = 0
    while written < seconds * pace:
        # Frames due by now, from the start: a late wake-up (a loaded
        # machine) catches up instead of slowing the clock down.
        due = int((time.monotonic() - start) * pace)
        while written + CHUNK <= due:
            os.write(fd, data[pos * 8:(pos + CHUNK) * 8])
            pos = (pos + CHUNK) % CYCLE
            written += CHUNK
        time.sleep(max(0.0, (written + CHUNK) / pace - (time.monotonic() - start)))
    os.close(fd)


if __name__ == '__main__':
    main()
