"""A graphics start that cannot succeed says why, once. On wined3d, Wine's
Direct3D switched to its "no3d" renderer (a machine without a usable 3D
driver) fails D3D11CreateDevice for hardware and WARP alike with E_FAIL; on
DXVK, a device filter that matches no GPU (DXVK_FILTER_DEVICE_NAME) fails it
with DXGI_ERROR_NOT_FOUND. The render thread retries every 500 ms, and
however many retries it makes standard error carries exactly one
"Graphics: D3D11CreateDevice failed: 0x…" line.
(Disabling d3dcompiler_47 instead would not do: Wine's own d2d1 imports it,
and the program would not load.) The window still opens, names the card and
closes with status 0.

The retries are counted, not timed: Wine's d3d11 trace channel names every
device creation (d3d11_create_device, two an attempt: hardware, then WARP);
DXVK's log names every Vulkan instance it makes for one ("Game: ", also two
an attempt)."""
from tm.wait import wait_until

CARD = r'''device "Cam Link 4K" "\\?\usb#vid_0fd9&pid_0066&mi_00#9&2b1e2a1f&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\global"
  type NV12 640x360 30/1
'''
ATTEMPTS = 8  # as many as 4 s of retries make
# Per stack: how the start is made to fail, the line it gives, and the
# standard-error line that marks one device creation.
STACKS = {
    "wined3d": dict(registry=[(r"HKCU\Software\Wine\Direct3D", "renderer", "REG_SZ", "no3d")],
                    env={"WINEDEBUG": "-all,trace+d3d11"},
                    want="Graphics: D3D11CreateDevice failed: 0x80004005",
                    call=":trace:d3d11:d3d11_create_device adapter "),
    "dxvk": dict(registry=[], env={"DXVK_FILTER_DEVICE_NAME": "no such GPU", "DXVK_LOG_LEVEL": "info"},
                 want="Graphics: D3D11CreateDevice failed: 0x887a0002",
                 call="info:  Game: "),
}


def test_one_line_for_a_failing_graphics_start(e2e, d3d):
    stack = STACKS[d3d]
    e2e.own_prefix(registry=stack["registry"])
    card = e2e.work / "card.txt"
    card.write_text(CARD, encoding="utf-8")
    app = e2e.start(env={"TM_VIRTUAL_CARD": str(card), **stack["env"]})
    wait_until(lambda: app.field("title"), 60, "the card's name in the title", until=lambda t: "Cam Link 4K" in t)

    def calls():
        app.require_alive()
        return sum(1 for line in app.stderr().splitlines() if stack["call"] in line)
    wait_until(calls, 120, f"{2 * ATTEMPTS} D3D11CreateDevice calls ({ATTEMPTS} attempts)",
               until=lambda n: n >= 2 * ATTEMPTS)
    app.close()
    lines = [line for line in app.stderr().splitlines() if line.startswith("Graphics: ")]
    want = stack["want"]
    assert lines == [want], f"{len(lines)} Graphics lines on standard error, want exactly '{want}' ({d3d}): {lines}"
