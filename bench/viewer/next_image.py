#!/usr/bin/python3
"""From the key to the next image's pixels: Kelvoran beside feh and nsxiv, Space in each.

The method of the shared side-by-side harness (viewer_ttp.py), for a step instead of a start:
each target FILE gets a folder of two images, a plain grey one of the same size first ("1_") and
FILE second ("2_"), so that every viewer's window keeps its size and every probe changes.
  calibrate (also the warm-up): start the viewer on the first image, wait until the screen is
    unchanged for 1.2 s, keep it; type Space, wait again, keep that screen; five 24x24 probe
    patches in the image area (the window's bounding box, its centre and +-20 % off centre),
    each of which must differ between the two screens.
  timed run: start on the first image, wait until every probe shows it and the screen has been
    still for 0.5 s; t0 just before Space is typed (XTEST); poll the probes every ~1 ms; the time
    is the first moment all five equal the calibrated second screen. Peak RSS (VmHWM) then.
  Rounds interleave viewers (order rotated each round) and files.
usage: next_image.py OUT.tsv ROUNDS VIEWERS(comma) WORKDIR FILE...
Writes the rows viewer_table.py reads: round, viewer, file, t_all ms, t_any ms, RSS KiB.
"""
import os, signal, subprocess, sys, time
from Xlib import display, X, XK
from Xlib.ext import xtest
from PIL import Image

K = os.environ.get("KELVORAN", "kelvoran")
PATCH = 24
d = display.Display(); root = d.screen().root
G = root.get_geometry(); SW, SH = G.width, G.height
BG = bytes([255, 0, 255, 0])  # magenta root (BGRX)
SPACE = d.keysym_to_keycode(XK.string_to_keysym("space"))


def argv_of(v, first, second):
    # feh and nsxiv step through the files they are given; Kelvoran through the folder.
    return {"kelvoran": [K, first], "feh": ["feh", first, second],
            "nsxiv": ["nsxiv", "-z", "100", first, second]}[v]


def grab(x, y, w, h):
    return root.get_image(x, y, w, h, X.ZPixmap, 0xffffffff).data


def full():
    return grab(0, 0, SW, SH)


def bbox_not_bg(img):
    import numpy as np
    a = np.frombuffer(img, np.uint8).reshape(SH, SW, 4)[:, :, :3]
    m = ~((a[:, :, 0] == 255) & (a[:, :, 1] == 0) & (a[:, :, 2] == 255))
    ys, xs = np.nonzero(m)
    if len(xs) == 0:
        return None
    return int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1


def probe_points(shot):
    x0, y0, x1, y1 = bbox_not_bg(shot)
    cx, cy, w, h = (x0 + x1) // 2, (y0 + y1) // 2, x1 - x0, y1 - y0
    pts = [(cx, cy), (cx - w // 5, cy - h // 5), (cx + w // 5, cy - h // 5), (cx - w // 5, cy + h // 5),
           (cx + w // 5, cy + h // 5)]
    return [(x - PATCH // 2, y - PATCH // 2) for x, y in pts]


def cut(shot, x, y):
    return b"".join(shot[((y + j) * SW + x) * 4:((y + j) * SW + x + PATCH) * 4] for j in range(PATCH))


def launch(argv):
    return subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def stop(p):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(2)
        except subprocess.TimeoutExpired:
            p.kill(); p.wait()
    t = time.monotonic()
    while time.monotonic() - t < 5 and bbox_not_bg(full()):
        time.sleep(0.02)


def space():
    xtest.fake_input(d, X.KeyPress, SPACE)
    xtest.fake_input(d, X.KeyRelease, SPACE)
    d.sync()


def still(limit=45.0, quiet=1.2):
    t0 = time.monotonic(); last, since = None, t0
    while time.monotonic() - t0 < limit:
        time.sleep(0.1)
        s = full()
        if s != last:
            last, since = s, time.monotonic()
        elif time.monotonic() - since >= quiet and bbox_not_bg(s):
            return s
    return None


def vmhwm(pid):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except OSError:
        pass
    return -1


def folder_for(work, f):
    """The target's folder: a grey image of its size, then the target itself."""
    name = os.path.basename(f)
    folder = os.path.join(work, name.replace(".", "_"))
    first, second = os.path.join(folder, "1_" + name), os.path.join(folder, "2_" + name)
    if not os.path.exists(second):
        os.makedirs(folder, exist_ok=True)
        with Image.open(f) as im:
            size = im.size
        grey = Image.new("L", size, 128)
        grey.save(first, format="GIF" if name.endswith(".gif") else "BMP")
        os.symlink(os.path.abspath(f), second)
    return first, second


def calibrate(v, first, second):
    p = launch(argv_of(v, first, second))
    try:
        before = still()
        if before is None:
            return None
        space()
        after = still()
        if after is None or not bbox_not_bg(after):
            return None
        patches = probe_points(after)
        ref0 = [cut(before, x, y) for x, y in patches]
        ref1 = [cut(after, x, y) for x, y in patches]
        if any(a == b for a, b in zip(ref0, ref1)):
            return None
        return {"patches": patches, "ref0": ref0, "ref1": ref1}
    finally:
        stop(p)


def timed(v, first, second, cal, limit=20.0):
    patches, ref0, ref1 = cal["patches"], cal["ref0"], cal["ref1"]
    p = launch(argv_of(v, first, second))
    try:
        t = time.monotonic()
        while [grab(x, y, PATCH, PATCH) for x, y in patches] != ref0:
            if time.monotonic() - t > limit:
                return None, None, -1
            time.sleep(0.01)
        # The first image shown and the viewer idle: the screen still for half a second.
        if still(limit, 0.5) is None:
            return None, None, -1
        t0 = time.perf_counter(); space()
        t_any = None
        while True:
            ok = [grab(x, y, PATCH, PATCH) == r for (x, y), r in zip(patches, ref1)]
            now = time.perf_counter()
            if any(ok) and t_any is None:
                t_any = now - t0
            if all(ok):
                return now - t0, t_any, vmhwm(p.pid)
            if now - t0 > limit:
                return None, t_any, -1
            nxt = now + 0.001
            while time.perf_counter() < nxt:
                pass
    finally:
        stop(p)


def main():
    out, rounds, viewers, work, files = sys.argv[1], int(sys.argv[2]), sys.argv[3].split(","), sys.argv[4], sys.argv[5:]
    pairs = {f: folder_for(work, f) for f in files}
    cals = {}
    for f in files:
        for v in viewers:
            cals[(v, f)] = calibrate(v, *pairs[f])
            print(f"# cal {v} {os.path.basename(f)}: {'FAILED' if cals[(v, f)] is None else 'ok'}", flush=True)
    with open(out, "a") as o:
        for r in range(rounds):
            for f in files:
                for v in viewers[r % len(viewers):] + viewers[:r % len(viewers)]:
                    if cals[(v, f)] is None:
                        continue
                    t_all, t_any, rss = timed(v, *pairs[f], cals[(v, f)])
                    o.write("\t".join([str(r), v, os.path.basename(f),
                                       "NA" if t_all is None else f"{t_all * 1e3:.1f}",
                                       "NA" if t_any is None else f"{t_any * 1e3:.1f}", str(rss)]) + "\n")
                    o.flush()
            print(f"# round {r} done", flush=True)


if __name__ == "__main__":
    main()
