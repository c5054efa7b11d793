#!/usr/bin/env python3
"""The loader as glycin's own library runs it (glycin 2 where it is, else
glycin 1), sandboxed and not: every PDS
file of the corpus and every PDS fuzz seed gives the pixels kelvoran-info
--ppm gives, or glycin's error of the right name; hostile files end in an
error that the loader itself sent, never in a loader killed or hung; and no
loader is left running once its client has gone.

usage: gly_loads.py LOADER KELVORAN_INFO DATA_DIR MIME_XML CORPUS_DIR SEEDS_DIR [sandboxed]
Exit status 77 (a skip) where glycin's introspection data is absent.
"""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

# The tests' own image reader; nothing is compiled into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "support"))
from images import read_ppm  # noqa: E402

loader, info, data_dir, mime_xml, corpus, seeds = sys.argv[1:7]
# An empty mode (what the build passes when it names none) means both.
modes = [mode for mode in sys.argv[7:] if mode] or ["unsandboxed", "sandboxed"]

# One load in a process of its own, so that the test's wait for it is
# bounded whatever the loader does.
ONE_LOAD = r'''
import json, sys, gi
try:
    gi.require_version("Gly", "2")
except ValueError:
    gi.require_version("Gly", "1")
from gi.repository import Gio, Gly
path, mode, out = sys.argv[1:4]
l = Gly.Loader.new(Gio.File.new_for_path(path))
l.set_sandbox_selector(Gly.SandboxSelector.BWRAP if mode == "sandboxed" else Gly.SandboxSelector.NOT_SANDBOXED)
try:
    image = l.load()
    frame = image.next_frame()
    data = frame.get_buf_bytes().get_data()
    open(out, "wb").write(data)
    print(json.dumps({"width": frame.get_width(), "height": frame.get_height(),
                      "stride": frame.get_stride(), "format": frame.get_memory_format().value_nick,
                      "mime": image.get_mime_type()}))
except Exception as e:
    print(json.dumps({"error": str(e)}))
'''

try:
    subprocess.run([sys.executable, "-c", "import gi\ntry: gi.require_version('Gly', '2')\n"
                    "except ValueError: gi.require_version('Gly', '1')"], check=True, capture_output=True)
except subprocess.CalledProcessError:
    print("no glycin here (gir1.2-gly-1 is on Debian 13 on, gir1.2-gly-2 after): the loader is checked by "
          "its own tests")
    sys.exit(77)

if not (pathlib.Path(corpus) / "pds" / "expect.tsv").is_file():
    if os.environ.get("KELVORAN_REQUIRE_CORPUS", "") not in ("", "0", "OFF", "off", "no", "false"):
        print(f"FAIL: no corpus of real files in {corpus} (KELVORAN_REQUIRE_CORPUS is set)")
        sys.exit(1)
    print(f"no corpus of real files in {corpus}; set KELVORAN_CORPUS_DIR to its folder")
    sys.exit(77)

work = pathlib.Path(tempfile.mkdtemp(prefix="kelvoran-gly-"))
failed = []


def fail(text):
    print("FAIL:", text)
    failed.append(text)


# The PDS type from the build's own definition, and the build's loader,
# for glycin alone: a home and data folders of this run's own.
home = work / "home"
(home / ".local/share/mime/packages").mkdir(parents=True)
shutil.copy(mime_xml, home / ".local/share/mime/packages/")
subprocess.run(["update-mime-database", str(home / ".local/share/mime")], check=True, capture_output=True)
env = {"PATH": "/usr/bin:/bin", "HOME": str(home), "XDG_DATA_HOME": str(home / ".local/share"),
       "XDG_DATA_DIRS": f"{data_dir}:/usr/share", "XDG_CACHE_HOME": str(home / ".cache"),
       "XDG_CONFIG_HOME": str(home / ".config")}


def gly_load(path, mode):
    out = work / "frame.bin"
    if out.exists():
        out.unlink()
    try:
        done = subprocess.run([sys.executable, "-c", ONE_LOAD, str(path), mode, str(out)], env=env,
                              capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return {"error": "no answer within 120 s: a hung loader"}, b""
    lines = done.stdout.strip().splitlines()
    if not lines:
        return {"error": f"no result; status {done.returncode}; {done.stderr.strip()[-300:]}"}, b""
    result = json.loads(lines[-1])
    return result, out.read_bytes() if out.exists() else b""


def expected(path):
    """What kelvoran-info shows: (width, height, RGB bytes), or None."""
    ppm = work / "expect.ppm"
    if ppm.exists():
        ppm.unlink()
    done = subprocess.run([info, "--ppm", str(ppm), str(path)], capture_output=True)
    if done.returncode != 0 or not ppm.exists():
        return None
    width, height, rows = read_ppm(ppm)
    return width, height, b"".join(rows)


def rgb_of(result, data):
    w, h, stride = result["width"], result["height"], result["stride"]
    rows = []
    for y in range(h):
        row = data[y * stride:y * stride + stride]
        if result["format"] == "g8":
            rows.append(bytes(v for v in row[:w] for _ in range(3)))
        elif result["format"] == "r8g8b8":
            rows.append(bytes(row[:w * 3]))
        else:
            return None
    return b"".join(rows)


def looks_like_pds(data):
    head = data[:499].replace(b"\0", b" ").upper()
    return not head.startswith(b"GIF8") and b"SFDU_LABEL" in head


# Each case copied under a .imq name, which glycin uses when the contents
# leave the type open.
cases = []
for folder in ("voyager", "voyager-uncompressed", "isis3", "planetaryimage"):
    for path in sorted((pathlib.Path(corpus) / "pds" / folder).iterdir()):
        if path.name not in ("COMMIT", "LICENSE", "LICENSE.md") and path.suffix != ".txt":
            cases.append((f"{folder}/{path.name}", path.read_bytes(), None))
for folder in sorted(pathlib.Path(seeds).iterdir()):
    if folder.name.startswith(("pds", "pixbuf_loader", "qt_plugin", "glycin")):
        for path in sorted(folder.iterdir()):
            if looks_like_pds(path.read_bytes()):
                cases.append((f"seed {folder.name}/{path.name}", path.read_bytes(), None))

# Hostile files, each with the error the loader must send.
voyager = (pathlib.Path(corpus) / "pds/voyager/c3495731.imq").read_bytes()


def declared(side):
    """The compressed image's label with `side` lines of `side` samples, in
    as many bytes: records missing."""
    text = re.sub(rb"(\b(?:LINES|LINE_SAMPLES) +)= 800", rb"\1=" + str(side).encode(), voyager)
    assert text != voyager and len(text) == len(voyager), "the Voyager label has changed"
    return text



def overlapping(side):
    """A few bytes claiming a side x side image: its records are a byte long,
    so each line begins a byte after the one before."""
    label = (f"NJPL1I00PDS1 = SFDU_LABEL\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 1\n"
             f"LABEL_RECORDS = 256\n^IMAGE = 257\nOBJECT = IMAGE\n LINES = {side}\n"
             f" LINE_SAMPLES = {side}\n SAMPLE_BITS = 8\nEND_OBJECT\nEND\n").encode()
    return label.ljust(256, b" ") + bytes(i * 7 & 255 for i in range(2 * side))

cases += [
    ("hostile: cut short in its label", voyager[:1000], "LoadingError"),
    ("hostile: cut short before its pixels", voyager[:3000], "LoadingError"),
    ("hostile: cut short in its pixels", voyager[:len(voyager) // 2], None),
    # Over the budget by its label alone, before any record is missed.
    ("hostile: 9999 x 9999 in the records of 800 x 800", declared(9999), "OutOfMemory"),
    ("hostile: 2000 x 2000 in the records of 800 x 800", declared(2000), None),
    ("hostile: 6000 x 6000 in 12 KB, over the budget", overlapping(6000), "OutOfMemory"),
    ("1000 x 1000 in 2 KB", overlapping(1000), None),
    ("hostile: no PDS label at all", b"\0" * 4096, "UnsupportedImageFormat|UnknownImageFormat|unknown"),
]

# What kelvoran-info makes of each case, once for every mode.
expects = []
for name, data, want_error in cases:
    path = work / "case.imq"
    path.write_bytes(data)
    expects.append(expected(path))

for mode in modes:
    for (name, data, want_error), expect in zip(cases, expects):
        path = work / "case.imq"
        path.write_bytes(data)
        result, frame = gly_load(path, mode)
        label = f"{mode}: {name}"
        if want_error is not None or expect is None:
            if "error" not in result:
                fail(f"{label}: loaded, though kelvoran-info refuses it")
                continue
            text = result["error"]
            if "exited" in text or "signal" in text or "hung" in text or "no result" in text:
                fail(f"{label}: the loader did not answer: {text}")
            elif want_error and not any(w in text for w in want_error.split("|")):
                fail(f"{label}: {text}, not {want_error}")
            elif not want_error and looks_like_pds(data) and "org.gnome.glycin.Error." not in text:
                fail(f"{label}: an error the loader did not send: {text}")
            continue
        if "error" in result:
            fail(f"{label}: {result['error']}")
            continue
        width, height, rgb = expect
        if (result["width"], result["height"]) != (width, height):
            fail(f"{label}: {result['width']}x{result['height']}, not {width}x{height}")
        elif rgb_of(result, frame) != rgb:
            fail(f"{label}: the pixels are not kelvoran-info's ({result['format']})")
        elif result["mime"] != "image/x-pds":
            fail(f"{label}: typed {result['mime']}")
    print(f"{mode}: {len(cases)} files")

# Every client has gone: no loader of this build is left running.
deadline = time.monotonic() + 60
left = []
while time.monotonic() < deadline:
    left = []
    for proc in pathlib.Path("/proc").iterdir():
        try:
            if proc.name.isdigit() and os.readlink(proc / "exe") == os.path.realpath(loader):
                left.append(proc.name)
        except OSError:
            pass
    if not left:
        break
    time.sleep(0.2)
if left:
    fail(f"loaders left running after their clients ended: {left}")

shutil.rmtree(work, ignore_errors=True)
if failed:
    sys.exit(1)
print("glycin loads every PDS file as kelvoran-info does, and refuses the hostile ones")
