"""A graphics start that cannot succeed says why, once. Wine's Direct3D
switched to its "no3d" renderer (a machine without a usable 3D driver) fails
D3D11CreateDevice for hardware and WARP alike; the render thread retries
every 500 ms, and however many retries it makes standard error carries
exactly one "Graphics: D3D11CreateDevice failed: 0x80004005" line.
(Disabling d3dcompiler_47 instead would not do: Wine's own d2d1 imports it,
and the program would not load.) The window still opens, names the card and
closes with status 0.

The retries are counted, not timed: Wine's d3d11 trace channel names every
device creation (d3d11_create_device, two an attempt: hardware, then WARP)."""
from tm.wait import wait_until

CARD = r'''device "Cam Link 4K" "\\?\usb#vid_0fd9&pid_0066&mi_00#9&2b1e2a1f&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
  type NV12 640x360 30/1
'''
WANT = "Graphics: D3D11CreateDevice failed: 0x80004005"
ATTEMPTS = 8  # as many as 4 s of retries make


def test_one_line_for_a_failing_graphics_start(e2e):
    e2e.own_prefix(registry=[(r"HKCU\Software\Wine\Direct3D", "renderer", "REG_SZ", "no3d")])
    card = e2e.work / "card.txt"
    card.write_text(CARD, encoding="utf-8")
    app = e2e.start(env={"TM_VIRTUAL_CARD": str(card), "WINEDEBUG": "-all,trace+d3d11"})
    wait_until(lambda: app.field("title"), 60, "the card's name in the title", until=lambda t: "Cam Link 4K" in t)

    def calls():
        app.require_alive()
        return sum(1 for line in app.stderr().splitlines() if ":trace:d3d11:d3d11_create_device adapter " in line)
    wait_until(calls, 120, f"{2 * ATTEMPTS} D3D11CreateDevice calls ({ATTEMPTS} attempts)",
               until=lambda n: n >= 2 * ATTEMPTS)
    app.close()
    lines = [line for line in app.stderr().splitlines() if line.startswith("Graphics: ")]
    assert lines == [WANT], f"{len(lines)} Graphics lines on standard error, want exactly '{WANT}': {lines}"
