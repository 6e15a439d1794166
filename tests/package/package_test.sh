#!/usr/bin/env bash
# tests/package/package_test.sh - the Debian package of a build, made as
# `cpack -G DEB` makes it (into a scratch directory): its files hold the
# programs, the man pages, the copyright file with the licence, the changelog
# and the systemd units; the door is linked against shared libraries that
# the package depends on; lintian reports nothing; systemd-analyze verify
# finds nothing in the units as the package lays them out.
# Usage: package_test.sh BUILD_DIR      (exit 77: skipped, a tool is missing)
set -euo pipefail
build=$1
for tool in cpack dpkg-deb lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/deps test installs it)"
    exit 77
  fi
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corv-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# A build configured without a maintainer gets the test's own, in the
# reserved .invalid domain: this package is never shipped.
export DEBFULLNAME=${DEBFULLNAME:-Corvane Store package test}
export DEBEMAIL=${DEBEMAIL:-package-test@corvane-store.invalid}
(cd "$build" && cpack -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack did not make the package"; }
deb=$(ls "$scratch"/corvane-store_*.deb)
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$scratch/files"
expected=(/usr/bin/corvstr /usr/bin/corvane-guest /usr/bin/corvane-demo
  /usr/share/man/man1/corvstr.1.gz /usr/share/man/man1/corvane-guest.1.gz
  /usr/share/man/man1/corvane-demo.1.gz
  /usr/share/doc/corvane-store/copyright /usr/share/doc/corvane-store/changelog.Debian.gz
  /usr/share/doc/corvane-store/sysop-guide.md
  /usr/lib/systemd/system/corvane-guest.socket /usr/lib/systemd/system/corvane-guest@.service
  /usr/lib/sysusers.d/corvane.conf /usr/lib/tmpfiles.d/corvane.conf
  /usr/share/corvane/tools/PKZIP.exe /usr/share/corvane/tools/DSZ.com)
if [ -e "$build/corvane-orders" ]; then
  expected+=(/usr/bin/corvane-orders /usr/share/man/man1/corvane-orders.1.gz)
fi
for f in "${expected[@]}"; do
  grep -qx "$f" "$scratch/files" || fail "the package has no $f"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
grep -q '^License: Expat' "$root/usr/share/doc/corvane-store/copyright" ||
  fail "the copyright file names no licence"
grep -q 'Permission is hereby granted' "$root/usr/share/doc/corvane-store/copyright" ||
  fail "the copyright file holds no licence text"
# The shared door: an interpreter and curses as a shared library, and the
# dependencies that dpkg-shlibdeps found for them.
readelf -l "$root/usr/bin/corvstr" | grep -q 'Requesting program interpreter' ||
  fail "the packaged door is linked statically"
readelf -d "$root/usr/bin/corvstr" | grep -q 'NEEDED.*libncursesw' ||
  fail "the packaged door does not use the system's ncursesw"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libc6 libncursesw6 zip lrzsz; do
  [[ $depends == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
echo "Depends: $depends"

lintian "$deb" 2>&1 | grep -v '^running with root privileges is not recommended!$' >"$scratch/lintian" || true
if [ -s "$scratch/lintian" ]; then
  cat "$scratch/lintian" >&2
  fail "lintian reports the package"
fi
echo "lintian: nothing to report"

if command -v systemd-analyze >/dev/null; then
  # The units as the package lays them out, with its man pages for their
  # Documentation= (no running systemd is needed for this).
  if ! MANPATH=$root/usr/share/man systemd-analyze verify --recursive-errors=no --root="$root" \
    corvane-guest.socket corvane-guest@.service >"$scratch/verify" 2>&1 || [ -s "$scratch/verify" ]; then
    cat "$scratch/verify" >&2
    fail "systemd-analyze verify reports the units"
  fi
  echo "systemd-analyze verify: nothing to report"
else
  echo "systemd-analyze is not installed: the units are not verified"
fi
