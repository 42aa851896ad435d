"""The card's sound end to end through the audio thread, under Wine, on a
PulseAudio of the test's own: matching, the signal path with volume and
mute, output changes, a card that goes away and comes back, switching the
sound off. The thread runs in audio_driver.exe beside the exe (tm/sound.py),
as the program starts it: Windows default output, automatic source, no card
name yet."""
from tm import sound
from tm.sound import AudioDriver


def hear(drv, env, monitor, lo, hi, work):
    freq, rms, peak, _ = sound.hear(drv, env, monitor, lo, hi, work)
    return f"{freq:g} Hz, rms {rms:g}, peak {peak:g}"

CARD = "Digital Audio Interface (Cam Link 4K)"
LEFT = "lautsprecher.monitor"
DEAD_OUTPUT = "{0.0.0.00000000}.{00000000-0000-0000-0000-00000000dead}"


def test_pass_through(e2e, pulse, capsys):
    env, work = e2e.env, e2e.work
    modules = sound.modules(e2e)
    drv = AudioDriver(e2e)
    said = []

    # No card name has arrived yet; the microphone must not be picked.
    state = drv.wait_state("NoMatch")
    assert state.source_name == "", f"a source was chosen without a card name: {state}"

    capture = drv.endpoints("capture")
    for name in ("Mikrofon (Realtek Audio)", CARD):
        assert name in capture, f"capture endpoint {name!r} missing: {sorted(capture)}"
    render = drv.endpoints("render")
    for name in ("Lautsprecher", "Kopfhörer"):
        assert name in render, f"render endpoint {name!r} missing: {sorted(render)}"
    phones = render["Kopfhörer"]

    drv.ask("source auto Cam Link 4K")
    state = drv.wait_state("Running")
    assert state.source_name == CARD, f"wrong source: {state}"
    default_output = state.output_id

    sound.tone(e2e)
    said.append(f"volume 1: {hear(drv, env, LEFT, 0.48, 0.52, work)}")

    # The same source command again does not reopen the capture stream. The
    # volume change after it shows in the output only once the thread has
    # pumped again, and it takes its commands right after each pump: by
    # then the repeated command has been taken.
    before = sound.capture_streams(env)
    assert len(before) == 1, f"capture streams on the card: {before}"
    drv.ask("source auto Cam Link 4K")
    drv.ask("volume 0.5")
    said.append(f"volume 0.5: {hear(drv, env, LEFT, 0.12, 0.13, work)}")
    after = sound.capture_streams(env)
    assert after == before, f"capture stream changed on a repeated command: {before} -> {after}"

    drv.ask("mute 1")
    said.append(f"muted: {hear(drv, env, LEFT, 0, 0.0001, work)}")
    drv.ask("mute 0")
    drv.ask("volume 1")

    # Another output moves the sound there.
    drv.ask("output id", phones)
    said.append(f"on Kopfhörer: {hear(drv, env, 'kopfhoerer.monitor', 0.48, 0.52, work)}")
    sound.wait_no_stream(env, "lautsprecher")
    state = drv.state()
    assert state.output_name == "Kopfhörer", f"output not reported: {state}"

    # An output id that no longer exists falls back to the default output.
    drv.ask("output id", DEAD_OUTPUT)
    hear(drv, env, LEFT, 0.48, 0.52, work)
    state = drv.state()
    assert state.output_id == default_output, f"no fallback to the default output: {state}"

    # The card goes away: the stream fails, and it runs again once the card
    # is back, without a restart. (Wine 8 keeps a process's endpoint list
    # from its first enumeration, so the vanished card is still listed there
    # and the retries fail instead of finding no match; a new process sees
    # no match.)
    card_module = modules.find(*sound.CARD_SOURCE[:2])
    assert card_module is not None, "no card module"
    modules.unload(card_module)
    state = drv.wait_state("Failed")
    said.append(f"card gone: {state.name}")
    sound.wait_no_stream(env, "lautsprecher")
    other = AudioDriver(e2e)
    listed = other.endpoints("capture")
    assert CARD not in listed, f"a new process still lists the card: {sorted(listed)}"
    other.ask("source auto Cam Link 4K")
    other.wait_state("NoMatch")
    other.quit()
    modules.load(*sound.CARD_SOURCE)
    drv.wait_state("Running")
    said.append(f"card back: {hear(drv, env, LEFT, 0.48, 0.52, work)}")

    drv.ask("source off")
    state = drv.wait_state("Off")
    assert state.source_name == "", f"source left set when off: {state}"
    sound.wait_no_stream(env, "lautsprecher")

    drv.quit()
    with capsys.disabled():
        print("\n" + "\n".join(said))
