#!/usr/bin/env python3
"""Fails on any #include that goes the wrong way between the layers.

Each source file belongs to the first layer whose pattern matches its path;
a layer may include only the layers its row allows. The toolkit (Qt) is a
layer of its own, so that only the framework's windowing half and the tests
of the viewer use it. Run from anywhere; exits 1 and names every offending
line when there is one. --self-test checks the check on a few includes
either way.
"""

import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# (layer, path pattern), first match wins.
LAYERS = [
    ("kernel", r"platform/kernel/"),
    ("gdi", r"platform/gdi/"),
    ("dib", r"doc/dib\.(h|cpp)$"),
    ("readers", r"readers/"),
    ("afx", r"platform/framework/(afx|afxres|cmdtarget|document|full_path|profile)\.(h|cpp)$"),
    ("framework-internal", r"platform/framework/afxwin_[a-z_]+\.h$"),
    ("framework", r"platform/framework/"),
    ("res", r"res/"),
    # The one load, for the document and the hosts alike: no resources.
    ("load", r"doc/image_load\.(h|cpp)$"),
    ("doc", r"doc/kelvoran_doc\.(h|cpp)$"),
    # The document's drawing needs a device context of the windowing half.
    ("shell", r"(app/|doc/kelvoran_doc_paint\.cpp$)"),
    # The thumbnailer scales and writes its PNG with the toolkit's Gui part
    # (its build links no widgets).
    ("thumbnailer", r"tools/kelvoran_thumbnailer\.cpp$"),
    # A thumbnail's scaling and budget, shared by the thumbnailer and the
    # KIO plug-in: the toolkit's Gui part and nothing of the core.
    ("thumbnail", r"tools/thumbnail_image\.(h|cpp)$"),
    # Its scaling, on the calling thread: plain pixels, nothing else.
    ("thumbnail-scale", r"tools/thumbnail_scale\.(h|cpp)$"),
    ("tools", r"tools/"),
    # The core for other programs' image libraries: the decoding they share,
    # and the gdk-pixbuf loader on it.
    ("host", r"plugins/common/"),
    ("pixbuf-loader", r"plugins/gdk-pixbuf/"),
    # The Qt image plugin: the host decoding behind Qt's plugin interface.
    ("qt-plugin", r"plugins/qt/"),
    # The glycin loader: the host decoding behind glycin's D-Bus messages.
    ("glycin-loader", r"plugins/glycin/"),
    # The KIO thumbnail plug-in: the host decoding, scaled as the
    # thumbnailer scales, behind KIO's interface.
    ("kio-plugin", r"plugins/kio/"),
    ("test-support", r"tests/support/"),
    ("app-tests", r"tests/app/"),
    ("desktop-tests", r"tests/desktop/"),
    ("qt-plugin-tests", r"tests/plugins/qt/"),
    ("kio-plugin-tests", r"tests/plugins/kio/"),
    ("glycin-loader-tests", r"tests/plugins/glycin/"),
    ("plugin-tests", r"tests/plugins/"),
    ("tests", r"tests/"),
    ("qt-plugin-fuzz", r"fuzz/qt_plugin_fuzz\.cpp$"),
    ("glycin-loader-fuzz", r"fuzz/glycin_loader_fuzz\.cpp$"),
    ("kio-plugin-fuzz", r"fuzz/kio_thumbnail_fuzz\.cpp$"),
    ("fuzz", r"fuzz/"),
    # Timed in the viewer's own windows.
    ("viewer-bench", r"bench/viewer/"),
    ("bench", r"bench/"),
]

CORE = {"kernel", "gdi", "dib", "readers", "afx", "res", "load", "doc"}

# What each layer may include besides itself.
ALLOWED = {
    "kernel": set(),
    "gdi": {"kernel"},
    "dib": {"gdi", "kernel"},
    "readers": {"dib", "gdi", "kernel"},
    "afx": {"kernel"},
    "res": {"afx", "kernel"},
    "load": {"readers", "dib", "gdi", "kernel"},
    "doc": {"load", "readers", "dib", "gdi", "afx", "res", "kernel"},
    "framework": {"framework-internal", "afx", "gdi", "kernel", "qt"},
    "framework-internal": {"framework", "afx", "gdi", "kernel", "qt"},
    "shell": CORE | {"framework"},
    "tools": CORE,
    # A host links no resources and no framework: the load and below.
    "host": {"load", "readers", "dib", "gdi", "kernel"},
    "pixbuf-loader": {"host"},
    "qt-plugin": {"host", "qt"},
    "glycin-loader": {"host"},
    "thumbnail": {"thumbnail-scale", "qt"},
    "kio-plugin": {"host", "thumbnail", "qt"},
    "kio-plugin-tests": {"test-support", "thumbnail", "qt"},
    "glycin-loader-tests": CORE | {"test-support", "host", "glycin-loader"},
    "plugin-tests": CORE | {"test-support", "host", "pixbuf-loader"},
    "qt-plugin-tests": CORE | {"test-support", "host", "qt-plugin", "qt"},
    "thumbnail-scale": set(),
    "thumbnailer": CORE | {"thumbnail", "thumbnail-scale", "qt"},
    "test-support": CORE,
    "tests": CORE | {"test-support"},
    "app-tests": CORE | {"test-support", "framework", "framework-internal", "shell", "qt"},
    "desktop-tests": CORE | {"test-support", "thumbnail-scale", "qt"},
    "fuzz": CORE | {"test-support", "host", "pixbuf-loader"},
    "qt-plugin-fuzz": CORE | {"test-support", "host", "qt-plugin", "qt"},
    "glycin-loader-fuzz": CORE | {"test-support", "host", "glycin-loader", "fuzz"},
    "kio-plugin-fuzz": CORE | {"fuzz", "test-support", "host", "kio-plugin", "thumbnail", "qt"},
    "bench": CORE | {"test-support"},
    "viewer-bench": CORE | {"test-support", "framework", "shell", "qt"},
}

QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
TOOLKIT = re.compile(r"^\s*#\s*include\s+<(Q[A-Za-z]+|Qt[A-Za-z]+/[^>]+)>")


def layer_of(path):
    for name, pattern in LAYERS:
        if re.match(pattern, path):
            return name
    return None


def resolve(including, target):
    # Sources include from the repository's root; tests also from tests/.
    for base in (ROOT, ROOT / "tests", (ROOT / including).parent):
        candidate = base / target
        if candidate.is_file():
            return candidate.resolve().relative_to(ROOT).as_posix()
    return None


def sources():
    """The sources git knows of (tracked, or new and not ignored); without git
    or outside a clone, every source of the tree but the build folders'."""
    try:
        listed = subprocess.run(
            ["git", "ls-files", "--cached", "--others", "--exclude-standard", "*.h", "*.cpp"],
            cwd=ROOT, check=True, capture_output=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        listed = [p.relative_to(ROOT).as_posix() for p in ROOT.rglob("*")
                  if p.suffix in (".h", ".cpp")
                  and not any(part.startswith((".", "build")) for part in p.relative_to(ROOT).parts)]
    return sorted(p for p in listed if (ROOT / p).is_file())


def faults_of(path, lines):
    """The wrong-way includes among the lines of the file at `path`."""
    mine = layer_of(path)
    if mine is None:
        return [f"{path}: in no layer; add its folder to scripts/check_layers.py"]
    allowed = ALLOWED[mine] | {mine}
    faults = []
    for number, line in enumerate(lines, 1):
        if TOOLKIT.match(line):
            if "qt" not in allowed:
                faults.append(f"{path}:{number}: layer {mine} may not use the toolkit: {line.strip()}")
            continue
        m = QUOTED.match(line)
        if not m:
            continue
        # moc's output for the file itself, which the build makes.
        if m.group(1) == pathlib.PurePosixPath(path).stem + ".moc":
            continue
        target = resolve(path, m.group(1))
        if target is None:
            faults.append(f"{path}:{number}: cannot find {m.group(1)}")
            continue
        theirs = layer_of(target)
        if theirs not in allowed:
            faults.append(f"{path}:{number}: layer {mine} may not include {target} (layer {theirs})")
    return faults


def self_test():
    """The check itself: wrong-way includes are caught, right-way ones pass."""
    cases = [
        ("platform/gdi/gdi.cpp", '#include "readers/bmp_reader.h"', True),
        ("platform/kernel/kernel.cpp", '#include "platform/gdi/gdi.h"', True),
        ("readers/gif_reader.cpp", '#include "doc/kelvoran_doc.h"', True),
        ("platform/framework/document.cpp", '#include "res/resource.h"', True),
        ("platform/framework/widgets.cpp", '#include "app/kelvoran_app.h"', True),
        ("app/make_icon.cpp", '#include "platform/framework/afxwin_widgets.h"', True),
        ("bench/gif_bench.cpp", '#include "tests/readers/gif_load.h"', True),
        ("doc/dib.cpp", "#include <QString>", True),
        ("doc/kelvoran_doc.cpp", "#include <QtCore/QString>", True),
        ("readers/gif_reader.cpp", '#include "doc/dib.h"', False),
        ("doc/kelvoran_doc.cpp", '#include "readers/gif_reader.h"', False),
        ("app/kelvoran_app.cpp", '#include "platform/framework/afxwin.h"', False),
        ("platform/framework/widgets.cpp", "#include <QLabel>", False),
        ("bench/gif_bench.cpp", '#include "support/gif_lzw_encoder.h"', False),
        ("plugins/qt/pds_image_plugin.cpp", '#include "platform/framework/afxwin.h"', True),
        ("plugins/qt/pds_image_plugin.cpp", "#include <QImageIOPlugin>", False),
    ]
    wrong = [(path, line) for path, line, fails in cases if bool(faults_of(path, [line])) != fails]
    for path, line in wrong:
        print(f"check_layers self-test: {path} with {line} judged wrongly", file=sys.stderr)
    if wrong:
        return 1
    print(f"check_layers self-test: {len(cases)} includes judged as they should be")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    faults = []
    files = sources()
    for path in files:
        lines = (ROOT / path).read_text(encoding="utf-8", errors="replace").splitlines()
        faults.extend(faults_of(path, lines))
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check_layers: {len(faults)} include(s) go the wrong way", file=sys.stderr)
        return 1
    print(f"check_layers: every include of {len(files)} files goes down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
