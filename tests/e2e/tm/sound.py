"""Sound on the rig's PulseAudio (tools/rig/pulse.sh's endpoints): the
program's streams, what plays on an output, a tone on the card's input,
recordings counted in frames, the modules a test loads (unloaded at its
teardown), and audio_driver.exe, which drives the program's audio thread
and analyses recordings."""
import array
import os
import queue
import subprocess
import threading
from dataclasses import dataclass
from pathlib import Path

import numpy as np

from .wait import WaitTimeout, wait_until


def _short(env, what):
    out = subprocess.run(["pactl", "list", "short", what], env=env, capture_output=True, text=True).stdout
    return [line.split("\t") for line in out.splitlines() if line.strip()]


def streams(env):
    """(capture, playback): the program's streams on the card's source and
    on the default output (lautsprecher)."""
    src = next((r[0] for r in _short(env, "sources") if len(r) > 1 and r[1] == "card"), None)
    sink = next((r[0] for r in _short(env, "sinks") if len(r) > 1 and r[1] == "lautsprecher"), None)
    capture = sum(1 for r in _short(env, "source-outputs") if len(r) > 3 and r[1] == src and r[3] == "protocol-native.c")
    playback = sum(1 for r in _short(env, "sink-inputs") if len(r) > 1 and r[1] == sink)
    return capture, playback


def output_peak(env, sink="lautsprecher", seconds=0.6):
    """(peak, frames): the left channel played into the sink, recorded from
    its monitor, past the first 0.1 s. A sink without streams records no
    frames at all."""
    try:
        raw = subprocess.run(["parecord", f"--device={sink}.monitor", "--raw", "--format=float32le",
                              "--rate=48000", "--channels=2", "--latency-msec=10"],
                             env=env, capture_output=True, timeout=seconds).stdout
    except subprocess.TimeoutExpired as e:
        raw = e.stdout or b""
    a = array.array("f")
    a.frombytes(raw[: len(raw) // 8 * 8])
    left = a[0::2][4800:]
    return (max((abs(x) for x in left), default=0.0), len(left))


class Tone:
    """A steady sine into a sink (the card's input: card_in) until stopped.
    Written with 200 ms of latency: with 20 ms, on a machine whose CPU the
    hypervisor takes a third of, the writer ran dry often enough that the
    card's own sound came out choppy for a minute on end, under the old and
    the new pass-through alike; these tests judge levels, not delays."""

    def __init__(self, env, freq=1000, amplitude=0.5, sink="card_in", seconds=900):
        self.sox = subprocess.Popen(["sox", "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point",
                                     "-t", "raw", "-", "synth", str(seconds), "sine", str(freq), "vol",
                                     str(amplitude)], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pacat = subprocess.Popen(["pacat", f"--device={sink}", "--raw", "--format=float32le", "--rate=48000",
                                       "--channels=2", "--latency-msec=200"], env=env, stdin=self.sox.stdout)
        self.sox.stdout.close()

    def stop(self):
        for p in (self.pacat, self.sox):
            if p.poll() is None:
                p.kill()
            p.wait()


# --- recordings ---------------------------------------------------------------------
RATE = 48000
FRAME_BYTES = 8  # stereo float32


class Recorder:
    """parecord of one source into memory, from the moment it is made until
    stop(). Frames, not seconds: a null sink's monitor hands out what it
    rendered in blocks as long as the latency its clients asked for, so a
    recording stopped by a clock loses its tail, and on a loaded machine
    parecord may start late. Through standard output: given a file name,
    parecord 16 writes nothing for the first half second or so."""

    def __init__(self, env, device, latency_ms=10, channel_map=None):
        """channel_map: the source's own (PulseAudio's names, comma-separated),
        so that its channels come as they are instead of remixed to stereo."""
        self.device = device
        self.channels = len(channel_map.split(",")) if channel_map else 2
        self._frame_bytes = 4 * self.channels
        self._data = bytearray()
        self._lock = threading.Lock()
        layout = [f"--channels={self.channels}"] + ([f"--channel-map={channel_map}"] if channel_map else [])
        self.proc = subprocess.Popen(["parecord", f"--device={device}", "--raw", "--format=float32le",
                                      f"--rate={RATE}", *layout, f"--latency-msec={latency_ms}"],
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                return
            with self._lock:
                self._data += chunk

    def frames(self):
        with self._lock:
            return len(self._data) // self._frame_bytes

    def samples(self, frames=None):
        """What came so far, as a (frames, channels) float32 array."""
        with self._lock:
            have = len(self._data) // self._frame_bytes
            n = have if frames is None else min(frames, have)
            raw = bytes(self._data[: n * self._frame_bytes])
        return np.frombuffer(raw, dtype="<f4").reshape(-1, self.channels)

    def wait_frames(self, frames, timeout, what=None):
        wait_until(self.frames, timeout, what or f"{frames} frames from {self.device}",
                   until=lambda n: n >= frames, interval=0.01)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self._reader.join(timeout=10)


def record(env, device, seconds=0.4, timeout=30, channel_map=None):
    """`seconds` of frames from a source (fewer only when the source gives
    no more within `timeout`: a sink without streams records none at all),
    in the source's own channels when channel_map names them."""
    frames = int(seconds * RATE)
    rec = Recorder(env, device, channel_map=channel_map)
    try:
        try:
            rec.wait_frames(frames, timeout)
        except WaitTimeout:
            pass
        return rec.samples(frames)
    finally:
        rec.stop()


def left_peak(env, sink="lautsprecher", seconds=0.4, timeout=30):
    """The peak of the left channel played into a sink, over `seconds` of
    its monitor's frames (0 when nothing came)."""
    x = record(env, f"{sink}.monitor", seconds, timeout)
    return float(np.abs(x[:, 0]).max()) if len(x) else 0.0


def save_raw(samples, path):
    """A recording as the audio driver reads it: interleaved float32."""
    Path(path).write_bytes(np.ascontiguousarray(samples, dtype="<f4").tobytes())


# --- devices and streams ------------------------------------------------------------------
CARD_DESCRIPTION = "Digital Audio Interface (Cam Link 4K)"
# The card's capture endpoint as tools/rig/pulse.sh makes it.
CARD_SOURCE = ("module-remap-source", "source_name=card", "master=card_in.monitor", "rate=48000", "channels=2",
               "format=float32le", f"source_properties='device.description=\"{CARD_DESCRIPTION}\"'")


def _index_of(rows, name):
    return next((r[0] for r in rows if len(r) > 1 and r[1] == name), None)


def sink_inputs_on(env, sink):
    """How many streams play into the sink. The private server has no other
    clients, so on the output sinks these are the program's."""
    index = _index_of(_short(env, "sinks"), sink)
    return sum(1 for r in _short(env, "sink-inputs") if len(r) > 1 and r[1] == index)


def capture_streams(env, source="card"):
    """The indices of the Wine streams recording the source (parecord's have
    the same driver, but the tests never record the card's source)."""
    index = _index_of(_short(env, "sources"), source)
    return sorted(int(r[0]) for r in _short(env, "source-outputs")
                  if len(r) > 3 and r[1] == index and r[3] == "protocol-native.c")


def wait_no_stream(env, sink, timeout=60):
    wait_until(lambda: sink_inputs_on(env, sink), timeout, f"no stream on {sink}", until=lambda n: n == 0)


class Modules:
    """The PulseAudio modules a test loads and unloads. Whatever happens, the
    ones it loaded are unloaded at the test's teardown (cleanup())."""

    def __init__(self, env):
        self.env = env
        self.loaded = []

    def _pactl(self, *args):
        r = subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, f"pactl {' '.join(args)}: {r.stderr.strip()}"
        return r.stdout.strip()

    def load(self, name, *args):
        index = int(self._pactl("load-module", name, *args))
        self.loaded.append(index)
        return index

    def find(self, name, *args):
        """The index of the loaded module `name` whose arguments hold all of
        `args` (whole words), or None."""
        for r in _short(self.env, "modules"):
            if len(r) > 2 and r[1] == name and all(a in r[2].split() for a in args):
                return int(r[0])
        return None

    def unload(self, index):
        self._pactl("unload-module", str(index))
        if index in self.loaded:
            self.loaded.remove(index)

    def cleanup(self):
        for index in reversed(self.loaded):
            subprocess.run(["pactl", "unload-module", str(index)], env=self.env, capture_output=True, timeout=60)
        self.loaded.clear()


def modules(e2e):
    """Modules for one test, unloaded at its teardown."""
    m = Modules(e2e.env)
    e2e.on_cleanup(m.cleanup)
    return m


def tone(e2e, **kw):
    """Tone (above) for one test, stopped at its teardown."""
    t = Tone(e2e.env, **kw)
    e2e.on_cleanup(t.stop)
    return t


# --- the audio driver ----------------------------------------------------------------------
@dataclass
class AudioState:
    """One "state" answer of audio_driver.exe; kind is the state's name up
    to its detail ("Failed" of "Failed(0x88890004)")."""
    name: str
    source_name: str
    source_id: str
    output_name: str
    output_id: str
    buffer_ms: float

    @property
    def kind(self):
        return self.name.split("(", 1)[0]


class AudioDriver:
    """audio_driver.exe (tests/fakes/audio_driver): the program's audio thread
    driven line by line. Ended at the test's teardown whatever happened."""

    def __init__(self, e2e):
        self.exe = e2e.bin / "audio_driver.exe"
        assert self.exe.is_file(), f"no {self.exe}"
        n = sum(1 for p in e2e.work.glob("audio-driver-*.err")) + 1
        self.err_path = e2e.work / f"audio-driver-{n}.err"
        self.said = []
        self._lines = queue.Queue()
        with open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(["wine", str(self.exe)], env=e2e.env, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=err)
        # Lines through a thread: a read never blocks past its deadline.
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        e2e.on_cleanup(self.kill)
        e2e.more_diagnostics.append(lambda: (f"audio driver {n}", "\n".join(self.said[-30:])))

    def _read(self):
        for raw in self.proc.stdout:
            self._lines.put(raw.decode("utf-8", "replace").rstrip("\r\n"))
        self._lines.put(None)

    def _line(self, what, timeout):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no answer from the audio driver within {timeout} s to: {what}") from None
        if line is None:
            raise AssertionError(f"the audio driver ended (status {self.proc.poll()}) before answering: {what}")
        self.said.append(f"< {line}")
        return line

    def send(self, line):
        self.said.append(f"> {line}")
        self.proc.stdin.write(line.encode("utf-8") + b"\n")
        self.proc.stdin.flush()

    def ask(self, *words, timeout=60):
        """One command, its one answer line."""
        line = " ".join(map(str, words))
        self.send(line)
        return self._line(line, timeout)

    def endpoints(self, direction):
        """{name: id} of "list capture|render"."""
        self.send(f"list {direction}")
        found = {}
        while (line := self._line(f"list {direction}", 60)) != "end":
            endpoint_id, _, name = line.partition("\t")
            found[name] = endpoint_id
        return found

    def state(self):
        reply = self.ask("state")
        assert reply.startswith("state "), f"not a state: {reply}"
        fields = reply[len("state "):].split("\t")
        assert len(fields) == 6, f"not a state: {reply}"
        return AudioState(*fields[:5], float(fields[5]))

    def wait_state(self, kind, timeout=60, until=None):
        """Until the state's kind is `kind` (and until(state), if given)."""
        return wait_until(self.state, timeout, f"audio state {kind}",
                          until=lambda s: s.kind == kind and (until is None or until(s)))

    def tone(self, path):
        """(Hz, rms, peak, frames) of the left channel of a recording."""
        reply = self.ask("tone", f"Z:{path}", 2, 0)
        words = reply.split()
        assert words[0] == "tone" and len(words) == 5, f"no tone figures: {reply}"
        return float(words[1]), float(words[2]), float(words[3]), int(words[4])

    def delays(self, path):
        """The delay of each tone burst from the left channel to the right one (ms)."""
        reply = self.ask("delays", f"Z:{path}")
        assert reply.startswith("delays"), f"no delays: {reply}"
        return [float(w) for w in reply.split()[1:]]

    def quit(self, timeout=60):
        reply = self.ask("quit")
        assert reply == "bye", f"the audio driver did not stop: {reply}"
        self.proc.wait(timeout=timeout)

    def kill(self):
        if self.proc.poll() is None:
            try:
                self.send("quit")
                self.proc.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait(timeout=10)


def hear(driver, env, monitor, lo, hi, folder, timeout=60):
    """Until 0.4 s of frames of `monitor` show, in the left channel, a steady
    1 kHz tone with a peak in [lo, hi] (lo = 0: silence, a peak below hi).
    Returns the driver's figures (Hz, rms, peak, frames)."""
    path = Path(folder) / "rec.raw"

    def figures():
        save_raw(record(env, monitor, 0.4), path)
        return driver.tone(path)

    def accepted(t):
        freq, rms, peak, frames = t
        # A recording that came out short proves nothing, silence least of all.
        if frames < 9600:
            return False
        if lo == 0:
            return peak < hi
        # Steady: no gaps (the rms of a sine is its peak / sqrt 2), and the right pitch.
        return lo <= peak <= hi and 990 < freq < 1010 and rms > 0.65 * peak

    return wait_until(figures, timeout, f"a peak in [{lo}, {hi}] on {monitor}", until=accepted)


# --- cards in other sound forms, and what plays per channel ----------------------------------
# The channel orders of tools/rig/pulse.sh's devices (Windows' order).
STEREO_MAP = "front-left,front-right"
QUAD_MAP = "front-left,front-right,rear-left,rear-right"
MAP_51 = "front-left,front-right,front-center,lfe,rear-left,rear-right"
MAP_71 = MAP_51 + ",side-left,side-right"


class LayoutFeed:
    """A steady sine (amplitude 0.5) on some channels of a sink in its own
    channel order, silence on the others, until stopped."""

    def __init__(self, env, sink, channel_map, tone_on, freq=1000, amplitude=0.5, seconds=900):
        n = len(channel_map.split(","))
        mix = ["remix"] + ["1" if c in tone_on else "0" for c in range(n)]  # "1": the synth's one channel
        self.sox = subprocess.Popen(["sox", "-n", "-r", str(RATE), "-c", str(n), "-b", "32", "-e", "floating-point",
                                     "-t", "raw", "-", "synth", str(seconds), "sine", str(freq), "vol",
                                     str(amplitude), *mix], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pacat = subprocess.Popen(["pacat", f"--device={sink}", "--raw", "--format=float32le", f"--rate={RATE}",
                                       f"--channels={n}", f"--channel-map={channel_map}", "--latency-msec=200"],
                                      env=env, stdin=self.sox.stdout)
        self.sox.stdout.close()

    def stop(self):
        Tone.stop(self)


class Feed:
    """A steady 1 kHz sine (amplitude 0.5) at a rate and channel count into a
    sink, until stopped; with left_only, silence on every channel but the
    first (sox's remix: "1" the tone, "0" a silent channel)."""

    def __init__(self, env, sink, rate, channels, left_only=False, freq=1000, amplitude=0.5, seconds=900):
        mix = ["remix", "1"] + ["0"] * (channels - 1) if left_only else []
        self.sox = subprocess.Popen(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "32",
                                     "-e", "floating-point", "-t", "raw", "-", "synth", str(seconds), "sine",
                                     str(freq), "vol", str(amplitude), *mix],
                                    env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pacat = subprocess.Popen(["pacat", f"--device={sink}", "--raw", "--format=float32le", f"--rate={rate}",
                                       f"--channels={channels}", "--latency-msec=20"], env=env, stdin=self.sox.stdout)
        self.sox.stdout.close()

    def stop(self):
        Tone.stop(self)


def card_source(e2e, mods, name, description, rate, channels, left_only=False):
    """A capture endpoint `description` beside the rig's card (card_in, 48 kHz
    stereo): the Feed above at that rate and channel count, played into the
    null sink <name>_in, whose monitor the source <name> remaps. Wine's
    capture mix format follows the source's rate and channel count
    (docs/wine-notes.md), so the program meets the card as it would on
    Windows; the remap gives the endpoint its exact name (the monitor itself
    would be "Monitor of ..."), as tools/rig/pulse.sh does for the rig's
    card. Unloaded and stopped at the test's teardown."""
    spec = (f"rate={rate}", f"channels={channels}", "format=float32le")
    mods.load("module-null-sink", f"sink_name={name}_in", *spec, f"sink_properties=device.description={name}_in")
    mods.load("module-remap-source", f"source_name={name}", f"master={name}_in.monitor", *spec,
              f"source_properties='device.description=\"{description}\"'")
    feed = Feed(e2e.env, f"{name}_in", rate, channels, left_only)
    e2e.on_cleanup(feed.stop)
    return feed


def card44_source(e2e, mods, description):
    """A stereo card at 44.1 kHz."""
    return card_source(e2e, mods, "card44", description, 44100, 2)


def mono_source(e2e, mods, description):
    """A card with one channel at 48 kHz."""
    return card_source(e2e, mods, "mono", description, 48000, 1)


def left_only_source(e2e, mods, description):
    """A stereo card at 48 kHz with its tone on the left only."""
    return card_source(e2e, mods, "left_only", description, 48000, 2, left_only=True)


@dataclass
class ChannelFigures:
    """One channel of a recording: its peak; the tone's amplitude and pitch
    where it sounds; the share of 5 ms blocks where it does (share), and of
    those where any channel does (share_of_sound)."""
    peak: float
    amplitude: float
    hz: float
    share: float
    share_of_sound: float

    def __str__(self):
        return (f"peak {self.peak:.4f}, amplitude {self.amplitude:.4f}, {self.hz:.2f} Hz, "
                f"{self.share:.2f} sounding ({self.share_of_sound:.2f} of the sound)")


def channel_figures(samples, rate=RATE, block=240, sounding_rms=0.02):
    """ChannelFigures of each channel of a (frames, channels) recording.

    On a loaded machine Wine's output may run dry for a few milliseconds now
    and then: figures over the whole recording would then say "the wrong
    level, the wrong pitch" where the question is only which speaker plays
    what. So the amplitude is the median over the blocks where the tone
    sounds, and the pitch the median of the periods that lie wholly inside
    such blocks, each period from two rising zero crossings placed between
    their samples. For the same reason share_of_sound counts only the blocks
    where some channel sounds: the output running dry silences all of them
    at once, a channel map gone wrong only some."""
    n = len(samples) // block
    blocks = samples[: n * block].astype(np.float64).reshape(n, block, samples.shape[1])
    any_loud = (np.sqrt((blocks ** 2).mean(axis=1)) > sounding_rms).any(axis=1)
    out = []
    for ch in range(samples.shape[1]):
        x = samples[:, ch].astype(np.float64)
        peak = float(np.abs(x).max()) if len(x) else 0.0
        if n == 0:
            out.append(ChannelFigures(peak, 0.0, 0.0, 0.0, 0.0))
            continue
        rms = np.sqrt((x[: n * block].reshape(n, block) ** 2).mean(axis=1))
        loud = rms > sounding_rms
        amplitude = float(np.median(rms[loud]) * np.sqrt(2)) if loud.any() else 0.0
        y = x[: n * block]
        i = np.flatnonzero((y[:-1] < 0) & (y[1:] >= 0)) + 1
        crossings = i - 1 + y[i - 1] / (y[i - 1] - y[i])
        # Quiet blocks up to each block: a period [a, b] lies in sounding
        # blocks when none of the blocks from a's to b's is quiet.
        quiet = np.concatenate(([0], np.cumsum(~loud)))
        a, b = crossings[:-1], crossings[1:]
        first, last = a.astype(int) // block, b.astype(int) // block
        inside = quiet[np.minimum(last + 1, n)] - quiet[first] == 0
        periods = (b - a)[inside]
        hz = float(rate / np.median(periods)) if len(periods) else 0.0
        of_sound = float(loud.sum() / any_loud.sum()) if any_loud.any() else 0.0
        out.append(ChannelFigures(peak, amplitude, hz, float(loud.mean()), of_sound))
    return out


def output_channels(env, sink="lautsprecher", seconds=1.0, timeout=60, channel_map=None):
    """ChannelFigures of each channel of `seconds` of what plays into the
    sink (its monitor, frames counted, not seconds; every channel of it with
    its channel_map); None while no stream plays into it (a sink without
    streams records no frames at all) or the recording comes out short."""
    if sink_inputs_on(env, sink) < 1:
        return None
    x = record(env, f"{sink}.monitor", seconds, timeout, channel_map)
    if len(x) < int(seconds * RATE):
        return None
    return channel_figures(x)
