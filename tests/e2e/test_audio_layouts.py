"""The card's sound on speaker layouts other than stereo, on devices that come
and go, and through volume changes, end to end through the audio thread
(audio_driver.exe, tm/sound.py) under Wine, on a PulseAudio of the test's
own with tools/rig/pulse.sh's devices:
  layouts: a card's channels land on the output speakers of their
    positions (a table: card, the card's channels that carry the tone,
    output, choice, the speakers that play it; every other speaker silent);
  devices: a new default output takes the sound while it plays; a chosen
    output that goes falls back to the default and is taken back when it
    returns;
  volume: a volume step or a mute ramps, so the recorded output never steps
    by more than the tone itself and the ramp move in one frame."""
import time

import numpy as np
from tm import sound
from tm.sound import AudioDriver, LayoutFeed, MAP_51, MAP_71, QUAD_MAP, STEREO_MAP
from tm.wait import wait_until

FULL = (0.45, 0.55)
SILENT = (0, 0.01)

# Cards: the capture endpoint's name (their names in parentheses match it),
# the sink that feeds it, its channel order.
CARDS = {
    "Octo Card": ("octo_in", MAP_71),
    "Quad Card": ("quad_in", QUAD_MAP),
    "Card 16 Bit": ("card16_in", STEREO_MAP),
    "Mono Card": ("mono_in", "mono"),
}
OUTPUTS = {
    "Lautsprecher": ("lautsprecher", STEREO_MAP),
    "Lautsprecher 5.1": ("surround51", MAP_51),
    "Lautsprecher 7.1": ("surround71", MAP_71),
    "Kopfhörer 16 Bit": ("kopfhoerer16", STEREO_MAP),
}

LAYOUTS = [
    # card, its channels with the tone, output, choice, the speakers that play it
    ("Octo Card", {0, 1}, "Lautsprecher", "as_delivered", {0, 1}),  # HDMI's 8 channels, stereo in front
    ("Octo Card", {0, 1}, "Lautsprecher", "left", {0, 1}),
    ("Octo Card", {0, 1}, "Lautsprecher", "mono", {0, 1}),
    ("Quad Card", {2, 3}, "Lautsprecher 5.1", "as_delivered", {4, 5}),  # backs on backs
    ("Octo Card", {6, 7}, "Lautsprecher 7.1", "as_delivered", {6, 7}),  # sides on sides
    ("Mono Card", {0}, "Lautsprecher 5.1", "as_delivered", {0, 1}),  # the front pair only
    ("Card 16 Bit", {0, 1}, "Kopfhörer 16 Bit", "as_delivered", {0, 1}),
]


def channel_ok(fig, lo, hi):
    # As tm/sound.py's channel figures: the tone where the output sounds
    # (a loaded machine's dry buffers silence every channel at once).
    if lo == 0:
        return fig.peak < hi
    return lo <= fig.amplitude <= hi and abs(fig.hz - 1000) < 10 and fig.share_of_sound >= 0.5


def test_layouts(e2e, pulse, capsys):
    mods = sound.modules(e2e)
    # Loaded before the driver starts: Wine lists the endpoints once per process.
    mods.load("module-null-sink", "sink_name=mono_in", "rate=48000", "channels=1", "format=float32le",
              "sink_properties=device.description=mono_in")
    mods.load("module-remap-source", "source_name=mono", "master=mono_in.monitor", "rate=48000", "channels=1",
              "format=float32le", "source_properties='device.description=\"Digital Audio Interface (Mono Card)\"'")
    drv = AudioDriver(e2e)
    capture, render = drv.endpoints("capture"), drv.endpoints("render")
    said = []
    for card, tone_on, output, choice, speakers in LAYOUTS:
        what = f"{card} ({sorted(tone_on)}) on {output}, {choice}"
        feed_sink, feed_map = CARDS[card]
        sink, out_map = OUTPUTS[output]
        feed = LayoutFeed(e2e.env, feed_sink, feed_map, tone_on)
        try:
            drv.ask("channels", choice)
            drv.ask("output id", render[output])
            drv.ask("source id", capture[f"Digital Audio Interface ({card})"])
            drv.wait_state("Running", until=lambda s: s.output_name == output and card in s.source_name)
            n = len(out_map.split(","))
            want = [FULL if c in speakers else SILENT for c in range(n)]

            def ok(figs):
                return figs is not None and all(channel_ok(f, *w) for f, w in zip(figs, want))
            try:
                figs = wait_until(lambda: sound.output_channels(e2e.env, sink, channel_map=out_map), 120,
                                        what, until=ok)
            except AssertionError as e:
                raise AssertionError(f"{what}: wanted the tone on {sorted(speakers)} only: {e}") from None
            said.append(f"{what}: " + "; ".join(f"{c}: {f.amplitude:.3f}" for c, f in enumerate(figs)))
        finally:
            feed.stop()
    with capsys.disabled():
        print("\n" + "\n".join(said))


def test_devices(e2e, pulse, capsys):
    env, work = e2e.env, e2e.work
    mods = sound.modules(e2e)
    drv = AudioDriver(e2e)
    render = drv.endpoints("render")
    drv.ask("source auto Cam Link 4K")
    state = drv.wait_state("Running")
    default_output = state.output_id
    sound.tone(e2e)
    sound.hear(drv, env, "lautsprecher.monitor", 0.48, 0.52, work)
    said = []

    # A new default while it plays. (Under Wine the default endpoint stands
    # for PulseAudio's default sink, and PulseAudio moves the stream itself:
    # docs/wine-notes.md. The thread's own rule is tested through its
    # notification client in tests/win/audio.)
    started = time.monotonic()
    mods._pactl("set-default-sink", "kopfhoerer")
    e2e.on_cleanup(lambda: mods._pactl("set-default-sink", "lautsprecher"))
    sound.hear(drv, env, "kopfhoerer.monitor", 0.48, 0.52, work)
    said.append(f"new default output sounding after {time.monotonic() - started:.2f} s")
    mods._pactl("set-default-sink", "lautsprecher")
    sound.hear(drv, env, "lautsprecher.monitor", 0.48, 0.52, work)

    # The chosen output goes and comes back under the same name.
    drv.ask("output id", render["Kopfhörer"])
    drv.wait_state("Running", until=lambda s: s.output_name == "Kopfhörer")
    sound.hear(drv, env, "kopfhoerer.monitor", 0.48, 0.52, work)
    phones = mods.find("module-null-sink", "sink_name=kopfhoerer")
    assert phones is not None, "no module for Kopfhörer"
    mods._pactl("unload-module", str(phones))
    state = drv.wait_state("Running", until=lambda s: s.output_id == default_output)
    sound.hear(drv, env, "lautsprecher.monitor", 0.48, 0.52, work)
    said.append(f"Kopfhörer gone: on {state.output_name}")
    started = time.monotonic()
    mods.load("module-null-sink", "sink_name=kopfhoerer", "rate=48000", "channels=2", "format=float32le",
              "sink_properties=device.description=Kopfhörer")
    state = drv.wait_state("Running", until=lambda s: s.output_name == "Kopfhörer")
    sound.hear(drv, env, "kopfhoerer.monitor", 0.48, 0.52, work)
    said.append(f"Kopfhörer back: on it after {time.monotonic() - started:.2f} s")
    with capsys.disabled():
        print("\n" + "\n".join(said))


# A low tone, so that its own steepest step (A · 2π f / rate) stays far
# below what a gain jumping between two frames would add.
RAMP_HZ = 200
RAMP_AMPLITUDE = 0.5


def steps_at(x, expected, rate=48000):
    """The largest frame-to-frame step of the left channel at each level
    change of a steady tone found near its expected frame (from 50 ms before
    to 250 ms after: the command's way through the thread and the output's
    buffers), one per expected change; None where none was found."""
    left = x[:, 0].astype(np.float64)
    period = rate // RAMP_HZ  # 5 ms: the level of whole periods
    m = len(left) // period
    level = np.sqrt((left[: m * period].reshape(m, period) ** 2).mean(axis=1)) * np.sqrt(2)
    changes = np.flatnonzero(np.abs(np.diff(level)) > 0.05) + 1
    out = []
    for frame in expected:
        near = [c for c in changes if frame - rate // 20 <= c * period <= frame + rate // 4]
        if not near:
            out.append(None)
            continue
        c = near[0]
        lo, hi = max(0, (c - 2) * period), min(len(left) - 1, (c + 2) * period)
        out.append(float(np.abs(np.diff(left[lo: hi + 1])).max()))
    return out


def test_volume_ramps(e2e, pulse, capsys):
    env = e2e.env
    drv = AudioDriver(e2e)
    drv.ask("source auto Cam Link 4K")
    drv.wait_state("Running")
    sound.tone(e2e, freq=RAMP_HZ, amplitude=RAMP_AMPLITUDE)
    # A jump between two frames would add the gain's change times the tone's
    # value there; the ramp adds at most 1/240 of it per frame at 48 kHz.
    tone_step = RAMP_AMPLITUDE * 2 * np.pi * RAMP_HZ / 48000
    limit = 1.2 * (tone_step + RAMP_AMPLITUDE / 240)  # the ramp's share, and 20 % for rounding
    changes = [("volume", 0.5), ("volume", 1), ("mute", 1), ("mute", 0), ("volume", 0.5), ("volume", 1),
               ("mute", 1), ("mute", 0)]
    said = []
    # A dry buffer of a loaded machine at a change cuts the sound there: an
    # attempt with a step is tried again; a ramp that does not work steps at
    # every change of every attempt.
    for attempt in range(3):
        rec = sound.Recorder(env, "lautsprecher.monitor")
        try:
            rec.wait_frames(48000, 60)
            t0, f0 = time.monotonic(), rec.frames()
            expected = []
            for what, value in changes:
                expected.append(f0 + int((time.monotonic() - t0) * 48000))
                drv.ask(what, value)
                time.sleep(0.3)
            x = rec.samples()
        finally:
            rec.stop()
        steps = steps_at(x, expected)
        found = [s for s in steps if s is not None]
        said.append(f"attempt {attempt + 1}: largest step at each change "
                    + ", ".join("-" if s is None else f"{s:.4f}" for s in steps)
                    + f" (allowed {limit:.4f}; the tone's own {tone_step:.4f})")
        if len(found) >= len(changes) // 2 and max(found) <= limit:
            break
    with capsys.disabled():
        print("\n" + "\n".join(said))
    assert len(found) >= len(changes) // 2, f"too few changes found in the recording: {said}"
    assert max(found) <= limit, f"a step larger than the ramp allows at a change: {said}"
