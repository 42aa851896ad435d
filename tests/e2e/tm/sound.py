"""Sound on the rig's PulseAudio (tools/rig/pulse.sh's endpoints): the
program's streams, what plays on an output, and a tone on the card's input."""
import array
import subprocess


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
    """A steady sine into a sink (the card's input: card_in) until stopped."""

    def __init__(self, env, freq=1000, amplitude=0.5, sink="card_in", seconds=900):
        self.sox = subprocess.Popen(["sox", "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point",
                                     "-t", "raw", "-", "synth", str(seconds), "sine", str(freq), "vol",
                                     str(amplitude)], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.pacat = subprocess.Popen(["pacat", f"--device={sink}", "--raw", "--format=float32le", "--rate=48000",
                                       "--channels=2", "--latency-msec=20"], env=env, stdin=self.sox.stdout)
        self.sox.stdout.close()

    def stop(self):
        for p in (self.pacat, self.sox):
            if p.poll() is None:
                p.kill()
            p.wait()
