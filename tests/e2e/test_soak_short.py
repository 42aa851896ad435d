"""The short soak and fault run (tm/soak.py, by hand tools/soak.py): about
three minutes of 720p60 from the virtual card; 3 unplugs and replugs and 5
removals of the card's sound source with an unwritable settings folder
among them (it brings one more replug) as the warm-up, then 24 replugs in a
row. Every recovery at the first attempt that sees the card, sound and
settings steps as they must be, handles and threads flat, and private bytes
flat over the 24 replugs (docs/soak.md says what this can and cannot
catch). A prefix and a PulseAudio of its own: it unplugs the card's sound
and locks the settings folder."""
from tm import soak


def test_short_soak(e2e, prefix, pulse, capsys):
    def say(line):
        with capsys.disabled():
            print(line, flush=True)
    say("")
    soak.run(e2e, soak.Options(), say)
