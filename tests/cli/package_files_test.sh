#!/usr/bin/env bash
# What the package installs besides the programs, checked with the tools that read it: the
# AppStream metadata (appstreamcli, offline), the menu entry (desktop-file-validate), the
# manual pages (man, with its warnings as failures) and the icons drawn from the SVG.
# Usage: package_files_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
failures=0
check() {
  local what=$1; shift
  local out
  if ! out=$("$@" 2>&1); then
    echo "FAIL: $what"
    echo "$out"
    failures=$((failures + 1))
  fi
}

check "appstreamcli validate" appstreamcli validate --no-net "$build"/packaging/*.metainfo.xml
check "desktop-file-validate" desktop-file-validate "$src/packaging/oscilloscope.desktop"
for page in "$src"/packaging/man/*.1; do
  # man prints groff's warnings (bad macros, lines that do not fit) on stderr.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: $page: $warnings"
    failures=$((failures + 1))
  fi
done
for size in 16 22 24 32 48 64 128 256; do
  png=$build/packaging/icons/${size}x$size/veltrane-oscilloscope.png
  if [ -f "$png" ]; then
    # The PNG header's width and height: big-endian words at bytes 16 and 20.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
    [ "$dims" = "${size}x$size" ] || { echo "FAIL: $png is $dims"; failures=$((failures + 1)); }
  else
    echo "FAIL: no $png (Qt SVG missing?)"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "package files: all valid"
exit $((failures > 0))
