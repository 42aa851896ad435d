"""The sound delay of the pass-through, next to PulseAudio's own
module-loopback (latency_msec=40) on the same path, and the render buffer
level. Prints the figures (docs/performance.md, "Sound delay"); checks that
every tone burst came through, each with a delay the analysis can stand
behind.

Path: bursts are played into the left channel of the null sink "messung".
The capture endpoint "Messquelle (Delay Probe)" is that sink's left channel;
the render endpoint "Messziel" writes into its right channel. One recording
of messung's monitor holds the input (left) and the output (right) on one
clock; audio_driver.exe cross-correlates each burst between them."""
import subprocess

import numpy as np

from tm import sound
from tm.sound import RATE, AudioDriver, Recorder
from tm.wait import wait_until

BURSTS = 6
SPACING_S = 0.3   # one burst every 300 ms, the first 0.2 s in
LENGTH_S = 0.04   # 40 ms Hann-windowed 1 kHz
TRAIN_S = 2.2
# The analysis looks for each burst's echo up to 300 ms after it.
MAX_DELAY_MS = 300
# Below this the right channel would carry the input itself (a channel map
# of the rig gone wrong), not a path through a program: the program's path
# holds at least Wine's 10 ms periods, the loopback asks for 40 ms.
MIN_DELAY_MS = 5


def burst_train():
    """Stereo float32 frames: the bursts in the left channel, silence right."""
    x = np.zeros((int(RATE * TRAIN_S), 2), dtype=np.float32)
    m = int(RATE * LENGTH_S)
    i = np.arange(m)
    burst = 0.5 * (0.5 - 0.5 * np.cos(2 * np.pi * i / m)) * np.sin(2 * np.pi * 1000 * i / RATE)
    for k in range(BURSTS):
        t0 = int(RATE * (0.2 + SPACING_S * k))
        x[t0:t0 + m, 0] = burst
    return x


def play(env, sink, path):
    subprocess.run(["pacat", f"--device={sink}", "--raw", "--format=float32le", f"--rate={RATE}", "--channels=2",
                    "--latency-msec=10", str(path)], env=env, check=True, timeout=120, stdin=subprocess.DEVNULL)


def wait_path_carries_sound(e2e, priming):
    """Until a tone in messung's left channel comes back in its right one:
    the path under test (the program's streams, the loopback) is up and
    passing sound, however long that takes on a loaded machine."""
    rec = Recorder(e2e.env, "messung.monitor")
    player = subprocess.Popen(["pacat", "--device=messung", "--raw", "--format=float32le", f"--rate={RATE}",
                               "--channels=2", "--latency-msec=10", str(priming)], env=e2e.env,
                              stdin=subprocess.DEVNULL)
    try:
        def right_peak():
            x = rec.samples()
            return float(np.abs(x[-RATE // 10:, 1]).max()) if len(x) else 0.0
        wait_until(right_peak, 120, "the path to carry the priming tone", until=lambda p: p > 0.1)
        player.kill()
        player.wait()
        # And until its echo has passed, so that it cannot pass for a burst's.
        start = rec.frames()
        wait_until(lambda: rec.frames() >= start + RATE // 10 and right_peak() < 0.001, 120,
                   "the priming tone's echo to end")
    finally:
        if player.poll() is None:
            player.kill()
            player.wait()
        rec.stop()


def measure(e2e, drv, train_path, name):
    """One recording of messung while the bursts play; their delays (ms)."""
    rec = Recorder(e2e.env, "messung.monitor")
    try:
        # Frames coming: the recording runs before the first burst plays.
        rec.wait_frames(1, 60, "the recording of messung to start")
        play(e2e.env, "messung", train_path)

        # Until the recording holds the whole train and every echo: from the
        # first burst's onset to the train's end (its first 0.2 s are
        # silent), past the last echo the analysis can look for.
        def needed():
            x = rec.samples()
            loud = np.flatnonzero(np.abs(x[:, 0]) > 0.05)
            if not len(loud):
                return None
            return int(loud[0]) + int(RATE * (TRAIN_S - 0.2)) + RATE * MAX_DELAY_MS // 1000 + RATE // 10

        def complete():
            n = needed()
            return n is not None and rec.frames() >= n
        wait_until(complete, 120, "the whole burst train in the recording of messung")
        frames = needed()
        x = rec.samples(frames)
    finally:
        rec.stop()
    path = e2e.work / f"{name}.raw"
    sound.save_raw(x, path)
    delays = drv.delays(path)
    assert len(delays) == BURSTS, f"{name}: bursts lost on the way: {delays}"
    for d in delays:
        assert MIN_DELAY_MS < d < MAX_DELAY_MS, f"{name}: a delay of {d} ms is not a path's: {delays}"
    return delays


def summary(delays):
    return (f"mean {np.mean(delays):.1f} ms (min {min(delays):.1f}, max {max(delays):.1f}, "
            f"{len(delays)} bursts)")


def test_sound_delay(e2e, pulse, capsys):
    env = e2e.env
    train = e2e.work / "bursts.raw"
    sound.save_raw(burst_train(), train)
    priming = e2e.work / "priming.raw"
    t = np.arange(RATE * 30) / RATE
    sound.save_raw(np.stack([0.5 * np.sin(2 * np.pi * 1000 * t), np.zeros_like(t)], axis=1), priming)

    modules = sound.modules(e2e)
    modules.load("module-null-sink", "sink_name=messung", "rate=48000", "channels=2", "format=float32le",
                 "sink_properties=device.description=Messung")
    modules.load("module-remap-source", "source_name=messquelle", "master=messung.monitor", "channels=2",
                 "master_channel_map=front-left,front-left", "channel_map=front-left,front-right", "remix=no",
                 "source_properties='device.description=\"Messquelle (Delay Probe)\"'")
    modules.load("module-remap-sink", "sink_name=messziel", "master=messung", "channels=2",
                 "master_channel_map=front-right,front-right", "channel_map=front-left,front-right", "remix=no",
                 "sink_properties=device.description=Messziel")

    drv = AudioDriver(e2e)
    target = drv.endpoints("render").get("Messziel")
    assert target, "no Messziel endpoint"
    drv.ask("source auto Delay Probe")
    drv.ask("output id", target)
    drv.wait_state("Running", until=lambda s: s.output_name == "Messziel")
    wait_path_carries_sound(e2e, priming)
    program = measure(e2e, drv, train, "program")
    words = drv.ask("buffer 1000").split()
    assert words[0] == "buffer" and len(words) == 4, f"no buffer figures: {words}"
    buffer = f"min {words[1]} ms, mean {words[2]} ms, max {words[3]} ms"

    # The reference on the same path, with the program's streams gone.
    drv.ask("source off")
    drv.wait_state("Off")
    sound.wait_no_stream(env, "messziel")
    loopback = modules.load("module-loopback", "source=messquelle", "sink=messziel", "latency_msec=40")
    wait_path_carries_sound(e2e, priming)
    reference = measure(e2e, drv, train, "reference")
    modules.unload(loopback)
    drv.quit()

    with capsys.disabled():
        print(f"\nsound delay, tallowmere pass-through: {summary(program)}")
        print(f"sound delay, module-loopback latency_msec=40: {summary(reference)}")
        print(f"render buffer level while running: {buffer}")
