#!/usr/bin/env bash
# Prepares a wine64 prefix for TORV's Windows programs and tests, and starts a
# persistent wineserver with one warm-up process so that each later program
# starts in a fraction of a second.
#
#   scripts/wine-prefix.sh [--graphics null|x11] [PREFIX]
#
# PREFIX defaults to $WINEPREFIX, else build/wineprefix. The "null" graphics
# driver (default) runs windows, controls, dialogs and the clipboard without
# any X server; "x11" shows them on $DISPLAY. Safe to run concurrently: the
# set-up is serialised by a lock file beside the prefix.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
graphics=null
prefix=${WINEPREFIX:-$repo/build/wineprefix}
while [ $# -gt 0 ]; do
  case "$1" in
    --graphics) graphics=$2; shift 2 ;;
    --graphics=*) graphics=${1#*=}; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) prefix=$1; shift ;;
  esac
done
case "$graphics" in null|x11) ;; *) echo "wine-prefix: unknown graphics driver '$graphics'" >&2; exit 2 ;; esac

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
for tool in "$wine" "$wineserver"; do
  [ -x "$tool" ] || { echo "wine-prefix: $tool is missing (run scripts/install-deps.sh)" >&2; exit 1; }
done

mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
export WINEPREFIX=$prefix
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: nothing may wait for a download prompt.
export WINEDLLOVERRIDES="mscoree,mshtml="

exec 9>"$prefix.lock"
flock 9

# Runs a command with no descriptor of ours but /dev/null: the wineserver and
# the system processes it starts outlive this script, and must hold neither
# the lock nor a caller's pipe (which would keep CTest or CI waiting).
detached() {
  (
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      [ "$fd" -gt 2 ] && eval "exec $fd>&-"
    done
    exec "$@"
  ) </dev/null >/dev/null 2>&1
}

if [ ! -f "$prefix/system.reg" ]; then
  echo "wine-prefix: creating $prefix" >&2
  detached "$wine" wineboot -i
  detached "$wineserver" -w
fi

# A persistent server: lingers after the last program ends, so CTest's
# programs share one warm server. It leaves on its own when idle for
# TORV_WINESERVER_LINGER seconds (default 600), so a CI run leaves nothing.
detached "$wineserver" -p"${TORV_WINESERVER_LINGER:-600}" || true

marker="$prefix/.torv-graphics"
if [ "$(cat "$marker" 2>/dev/null)" != "$graphics" ]; then
  detached "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$graphics" /f
  # The desktop process chose its driver when the server first needed it
  # (and failed for x11 without a display); only a new server picks up the
  # new value.
  detached "$wineserver" -k || true
  detached "$wineserver" -w || true
  detached "$wineserver" -p"${TORV_WINESERVER_LINGER:-600}" || true
  echo "$graphics" >"$marker"
fi

fonts="$prefix/drive_c/windows/Fonts"
mkdir -p "$fonts"
for font in /usr/share/wine/fonts/*.ttf; do
  [ -e "$font" ] || continue
  [ -e "$fonts/$(basename "$font")" ] || cp "$font" "$fonts/"
done

# Warm-up: starts the prefix's system processes with their output detached,
# so that no later program's pipe is held open by them.
detached "$wine" cmd.exe /c exit 0
