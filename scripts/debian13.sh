#!/usr/bin/env bash
# Builds Kelvoran and runs every test (RelWithDebInfo, gcc, warnings as
# errors), then builds everything with clang, inside a Debian 13 (trixie)
# root made from Debian's archive, from a Debian 12 or 13 machine. The root
# is kept between runs ($KELVORAN_DEBIAN13_ROOT, default
# /var/cache/kelvoran/trixie): reused while it is a trixie root with apt,
# otherwise made anew with mmdebstrap and put in place in one rename. The
# suite's own packages are installed in it by scripts/setup.sh, as on a
# plain Debian 13. The root is entered through a mount namespace and
# pivot_root, not chroot: a chrooted process may not make user namespaces,
# and the bubblewrap sandboxes of the tests need them. The repository is
# seen inside at its own path, and the shared folder beside it and the
# corpus read-only at theirs; /tmp is a fresh tmpfs of the run's own.
# Needs root (mounts).
# usage: debian13.sh [BUILD_DIR]   (default build-13, inside the repository;
# the clang build goes beside it, in BUILD_DIR-clang)
set -euo pipefail
if [ -n "${KELVORAN_CORPUS_DIR:-}" ]; then
  KELVORAN_CORPUS_DIR=$(realpath -m -- "$KELVORAN_CORPUS_DIR")
fi
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${1:-build-13}
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
root=${KELVORAN_DEBIAN13_ROOT:-/var/cache/kelvoran/trixie}
mirror=${KELVORAN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${KELVORAN_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "debian13: the root is entered through mounts, which needs root (there is no sudo)" >&2
    exit 1
  }
  exec sudo -- env ${KELVORAN_CORPUS_DIR:+KELVORAN_CORPUS_DIR="$KELVORAN_CORPUS_DIR"} \
    ${KELVORAN_REQUIRE_CORPUS:+KELVORAN_REQUIRE_CORPUS="$KELVORAN_REQUIRE_CORPUS"} \
    KELVORAN_DEBIAN13_ROOT="$root" KELVORAN_DEBIAN_MIRROR="$mirror" KELVORAN_DEBIAN_SECURITY="$security" \
    bash "$repo/scripts/debian13.sh" "$build"
fi

# The shared folder beside the repository (the corpus, the peers) and the
# corpus, wherever it is.
shared=$(dirname "$repo")/shared
corpus=${KELVORAN_CORPUS_DIR:-$shared/corpus}

usable_root() {
  [ "$(. "$1/etc/os-release" 2>/dev/null && echo "${VERSION_CODENAME:-}")" = trixie ] &&
    [ -x "$1/usr/bin/apt-get" ] && [ -x "$1/usr/bin/dpkg" ] && [ -x "$1/usr/bin/bash" ] &&
    [ -x "$1/usr/bin/umount" ] && [ -x "$1/usr/bin/python3" ] &&
    [ -f "$1/etc/ssl/certs/ca-certificates.crt" ]
}

mkdir -p "$(dirname "$root")"
# Runs share the root: one makes it while the others wait, and none
# replaces it while another uses it.
exec 9>"$root.lock"
flock -s 9
usable_root "$root" || {
  flock 9
  usable_root "$root"
} || {
  command -v mmdebstrap >/dev/null || bash scripts/setup.sh mmdebstrap
  fresh="$root.new-$$"
  rm -rf "$fresh"
  echo "debian13: making a Debian 13 root in $root"
  # mount brings umount, which the entry below runs inside.
  mmdebstrap --quiet --variant=apt --include=ca-certificates,sudo,python3,mount trixie "$fresh" \
    "deb $mirror trixie main" "deb $mirror trixie-updates main" \
    "deb $security trixie-security main" </dev/null || {
    rm -rf "$fresh"
    echo "debian13: mmdebstrap could not make the root" >&2
    exit 1
  }
  if [ -e "$root" ]; then
    mv -T "$root" "$root.old-$$"
    mv -T "$fresh" "$root"
    rm -rf "$root.old-$$"
  else
    mv -T "$fresh" "$root"
  fi
}
flock -s 9

# In the root: what the build and the tests need, then the suite.
inside=$(
  cat <<'EOF'
set -euo pipefail
cd "$KELVORAN_REPO"
# apt's long account is shown only when the set-up fails.
bash scripts/setup.sh >/tmp/setup.log 2>&1 || {
  cat /tmp/setup.log
  exit 1
}
cmake -S . -B "$KELVORAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORAN_WERROR=ON \
  -DKELVORAN_CORPUS_DIR="$KELVORAN_CORPUS_DIR" >/dev/null
cmake --build "$KELVORAN_BUILD" -j "$(nproc)"
tests=0
ctest --test-dir "$KELVORAN_BUILD" --output-on-failure -j "$(nproc)" || tests=$?
# The release's clang sees everything too, as the host's does, whatever
# the tests said.
CXX=clang++ cmake -S . -B "$KELVORAN_BUILD-clang" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVORAN_WERROR=ON -DKELVORAN_CORPUS_DIR="$KELVORAN_CORPUS_DIR" >/dev/null
cmake --build "$KELVORAN_BUILD-clang" -j "$(nproc)" >/dev/null
echo "debian13: everything builds with clang too"
# The plug-ins this release alone builds, or builds on other libraries (KF6,
# Qt 6.8, its GLib), under libFuzzer too.
KELVORAN_FUZZ_BUILD="$KELVORAN_BUILD-fuzz" bash scripts/fuzz.sh 30 kio_thumbnail_fuzz qt6_plugin_fuzz glycin_loader_fuzz
exit $tests
EOF
)

# The namespace's own mounts: the root on itself (pivot_root needs a mount
# point), the kernel's file systems, a /tmp of its own, then each folder of
# the host at its own path, and the host's name servers.
enter=$(
  cat <<'EOF'
set -euo pipefail
root=$1 repo=$2 build=$3 shared=$4 corpus=$5
shift 5
mount --make-rprivate /
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
bind() {  # bind HOST_PATH [ro]
  local source
  source=$(realpath "$1")
  mkdir -p "$root$1"
  mount --rbind "$source" "$root$1"
  [ "${2:-}" != ro ] || mount -o remount,bind,ro "$root$1"
}
bind "$repo"
case "$build/" in "$repo"/*) ;; *) mkdir -p "$build" && bind "$build" ;; esac
[ ! -d "$shared" ] || bind "$shared" ro
case "$corpus/" in "$shared"/*) ;; *) [ ! -d "$corpus" ] || bind "$corpus" ro ;; esac
if [ -f "$root/etc/resolv.conf" ] && [ ! -L "$root/etc/resolv.conf" ] && [ -f /etc/resolv.conf ]; then
  mount --bind "$(realpath /etc/resolv.conf)" "$root/etc/resolv.conf"
fi
cd "$root"
mkdir -p .oldroot
pivot_root . .oldroot
cd /
/usr/bin/umount -l /.oldroot
exec "$@"
EOF
)

# What a test's Xvfb, D-Bus or program would otherwise take from this
# machine's session stays out; CI's own markers go in.
exec unshare --mount --propagation private -- bash -c "$enter" enter "$root" "$repo" "$build" "$shared" "$corpus" \
  env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb LANG=C.UTF-8 \
  ${CI:+CI="$CI"} ${KELVORAN_REQUIRE_CORPUS:+KELVORAN_REQUIRE_CORPUS="$KELVORAN_REQUIRE_CORPUS"} \
  KELVORAN_CORPUS_DIR="$corpus" KELVORAN_REPO="$repo" KELVORAN_BUILD="$build" \
  bash -c "$inside" </dev/null
