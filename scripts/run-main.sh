#!/usr/bin/env bash
# Builds TORV for Windows x64 and opens a file in it under wine64 (as root on
# Debian 12):
#
#   bash scripts/run-main.sh [FILE [--node LABEL] [--row N] [--size WxH] [--hex [--goto OFFSET]]]
#
# FILE defaults to TORV.exe itself. With $DISPLAY set, the window appears on
# that display (wine's x11 driver, prefix build/wineprefix-x11) and the script
# returns when the window is closed. Without a display the window runs
# headless (null driver, prefix build/wineprefix): torv-shot.exe opens the
# file in the real main window and writes a picture of it; the script turns
# that into a PNG, prints the PNG's path and exits.
#
# The options after FILE go to torv-shot (headless only): the node to select,
# the upper row, the window size, or --hex for a picture of the hex editor
# (at --goto OFFSET).
# Environment: TORV_BUILD_ROOT (default build/), TORV_JOBS (default 2).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build_root=${TORV_BUILD_ROOT:-$repo/build}
mkdir -p "$build_root"
build_root=$(cd "$build_root" && pwd)
tree="$build_root/win64"
jobs=${TORV_JOBS:-2}

die() { echo "run-main: $*" >&2; exit 1; }

bash "$repo/scripts/install-deps.sh"

echo "run-main: building the win64 preset in $tree" >&2
cmake --preset win64 -B "$tree" >/dev/null
cmake --build "$tree" -j"$jobs" --target TORV dossier >&2
torv="$tree/app/TORV.exe"
[ -f "$torv" ] || die "no $torv after the build"

file=${1:-$torv}
[ $# -gt 0 ] && shift
shot_options=("$@")
[ -e "$file" ] || die "no such file: $file"
file=$(realpath "$file")

# Wine maps the Unix root to drive Z:.
windows_path() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ -n "${DISPLAY:-}" ]; then
  export WINEPREFIX="$build_root/wineprefix-x11"
  bash "$repo/scripts/wine-prefix.sh" --graphics x11 "$WINEPREFIX"
  echo "run-main: opening $file on $DISPLAY (close the window to end)" >&2
  exec /usr/lib/wine/wine64 "$torv" "$(windows_path "$file")"
fi

# Headless: a picture of the window after the file is shown.
if ! cmake --build "$tree" -j"$jobs" --target torv-shot >&2; then
  die "the screenshot tool torv-shot.exe could not be built, so no headless picture can be made (set DISPLAY to see the window instead)"
fi
shot="$tree/app/torv-shot.exe"
[ -f "$shot" ] || die "torv-shot.exe is missing from $tree/app: no headless picture can be made (set DISPLAY to see the window instead)"

export WINEPREFIX="$build_root/wineprefix"
bash "$repo/scripts/wine-prefix.sh" --graphics null "$WINEPREFIX"

out_dir="$build_root/screenshots"
mkdir -p "$out_dir"
name=$(basename "$file")
bmp="$out_dir/$name.bmp"
png="$out_dir/$name.png"
rm -f "$bmp" "$png"
echo "run-main: opening $file headless" >&2
if ! timeout 120 /usr/lib/wine/wine64 "$shot" "$(windows_path "$bmp")" "$(windows_path "$file")" "${shot_options[@]}" </dev/null; then
  die "torv-shot.exe failed on $file"
fi
[ -s "$bmp" ] || die "torv-shot.exe wrote no picture"
/usr/bin/python3 "$repo/scripts/bmp2png.py" "$bmp" "$png"
rm -f "$bmp"
echo "$png"
