#!/usr/bin/env bash
# scripts/screenshots with this build's programs, into a folder of the test's: every picture is
# made, the main window at its default size, the neural one with the overlay window beside it and
# the channel overview's beside the main window.
# Usage: screenshots_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! VQ_SCREENSHOTS_BUILD_DIR=$build VQ_SCREENSHOTS_NO_BUILD=1 "$src/scripts/screenshots" "$out"; then
  echo "FAIL: scripts/screenshots"
  exit 1
fi
size() {  # the PNG header's width and height
  od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 " " $5*16777216+$6*65536+$7*256+$8}'
}
read -r w h <<<"$(size "$out/screenshot.png")"
read -r nw nh <<<"$(size "$out/neural-screenshot.png")"
read -r ow oh <<<"$(size "$out/overview-screenshot.png")"
failures=0
[ "$w" -eq 993 ] && [ "$h" -eq 659 ] || { echo "FAIL: screenshot.png is ${w}x$h, not the window's 993x659"; failures=1; }
[ "$nw" -gt "$w" ] && [ "$nh" -ge "$h" ] || { echo "FAIL: neural-screenshot.png (${nw}x$nh) has no overlay window beside the main one"; failures=1; }
[ "$ow" -gt "$w" ] && [ "$oh" -gt "$h" ] || { echo "FAIL: overview-screenshot.png (${ow}x$oh) has no overview window beside the main one"; failures=1; }
[ "$failures" -eq 0 ] && echo "screenshots: all made"
exit "$failures"
