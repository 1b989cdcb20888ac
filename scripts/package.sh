#!/usr/bin/env bash
# Builds the release packages of TORV (as root on Debian 12):
#
#   bash scripts/package.sh [--no-build] [--only "win64 win32 linux"] [OUTPUT_DIR]
#
# into OUTPUT_DIR (default build/release):
#   TORV-VERSION-win64.zip, TORV-VERSION-win32.zip
#       one folder TORV-VERSION-winNN\ with TORV.exe, dossier.dll, torv-cli.exe,
#       Identification.yar, Suspicious.txt, TORV.ini (every setting commented
#       out, with its default), README.txt, LICENSE.txt and licenses\;
#       everything lies flat beside TORV.exe, where the programs look for it;
#   torv-cli-VERSION-linux-x86_64.tar.gz
#       torv-cli with Suspicious.txt, Identification.yar, README.txt (naming
#       the shared libraries it needs from the distribution) and the licenses;
#   TORV-VERSION-source.tar.gz
#       the sources of this commit and Debian's ssdeep sources that dossier.dll
#       and torv-cli link (GPL-2.0-or-later: the binaries come with their source);
#   SHA256SUMS
#       the SHA-256 of every package of VERSION in the folder (`sha256sum -c`).
#
# VERSION is the project version in CMakeLists.txt. The programs come from the
# build trees of the presets (TORV_BUILD_ROOT/PRESET, default build/PRESET);
# without --no-build the script configures each tree and builds the programs
# it packs first (quick when they are up to date). Archives hold sorted names,
# the commit's time on every file and no owner names (strip stamps each
# Windows program with the time it ran, so those bytes differ per run).
#
# Environment: TORV_BUILD_ROOT (default build/), TORV_JOBS (default 2).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build_root=${TORV_BUILD_ROOT:-$repo/build}
jobs=${TORV_JOBS:-2}
deps="$repo/build/deps"  # third-party sources, unpacked by scripts/install-deps.sh
build=1
only="win64 win32 linux"
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build=0 ;;
    --only) only=$2; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "package: unknown option $1" >&2; exit 2 ;;
    *) out=$1 ;;
  esac
  shift
done
out=${out:-$build_root/release}

die() { echo "package: $*" >&2; exit 1; }
say() { echo "package: $*" >&2; }

version=$(sed -n 's/^project(torv VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || die "no project version in CMakeLists.txt"
# The commit's time stamps every file in the archives.
epoch=$(git -C "$repo" log -1 --format=%ct 2>/dev/null || date +%s)
export TZ=UTC LC_ALL=C
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no 2>/dev/null)" ] ||
  say "warning: the work tree has uncommitted changes; the source package holds the last commit only"

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- the programs ------------------------------------------------------------
# Targets and where they land in a tree.
targets_of() { case "$1" in linux) echo torv-cli ;; *) echo TORV dossier torv-cli ;; esac; }
prepare_tree() {
  local preset=$1 tree="$build_root/$1"
  if [ "$build" = 1 ]; then
    say "building $(targets_of "$preset") in $tree"
    cmake --preset "$preset" -B "$tree" >/dev/null
    # shellcheck disable=SC2046
    cmake --build "$tree" -j"$jobs" $(printf -- '--target %s ' $(targets_of "$preset")) >&2
  fi
  [ -f "$tree/CMakeCache.txt" ] || die "no build tree $tree (run without --no-build)"
  local built
  built=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$tree/CMakeCache.txt")
  [ "$built" = "$version" ] || die "$tree was configured for version '$built', CMakeLists.txt says $version"
}

# Copies a text file with CR LF line ends (Notepad, and the settings file's own form).
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }

# The third-party licences of the Windows programs (all linked statically).
windows_licenses() {
  local dir=$1
  mkdir -p "$dir"
  crlf "$deps/yara/COPYING" "$dir/yara.txt"
  crlf "$deps/ssdeep/debian/copyright" "$dir/ssdeep.txt"
  crlf /usr/share/common-licenses/GPL-2 "$dir/GPL-2.txt"
  crlf /usr/share/doc/libz-mingw-w64-dev/copyright "$dir/zlib.txt"
  crlf /usr/share/doc/mingw-w64-common/copyright "$dir/mingw-w64.txt"
}

# Writes an archive of $work/NAME: sorted names, fixed times, no owners.
stamp() { find "$1" -exec touch -h -d "@$epoch" {} +; }
make_zip() {
  local name=$1 archive=$2
  stamp "$work/$name"
  rm -f "$archive"
  (cd "$work" && find "$name" | sort | zip -q -X -9 "$archive" -@)
}
make_tar() {
  local name=$1 archive=$2
  stamp "$work/$name"
  (cd "$work" && tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner -cf - "$name") |
    gzip -n -9 >"$archive"
}

package_windows() {
  local preset=$1 triple tree="$build_root/$1" name="TORV-$version-$1"
  case "$preset" in
    win64) triple=x86_64-w64-mingw32 ;;
    win32) triple=i686-w64-mingw32 ;;
  esac
  prepare_tree "$preset"
  local stage="$work/$name"
  mkdir -p "$stage"
  local program
  for program in app/TORV.exe dossier/dossier.dll cli/torv-cli.exe; do
    [ -f "$tree/$program" ] || die "$tree/$program is missing"
    "$triple-strip" --strip-all -o "$stage/$(basename "$program")" "$tree/$program"
  done
  cp identify/Identification.yar scans/Suspicious.txt "$stage/"
  crlf scripts/release/TORV.ini "$stage/TORV.ini"
  sed "s/@VERSION@/$version/g; s/@ARCH@/${preset#win}-bit/g" scripts/release/README-windows.txt >"$work/readme"
  crlf "$work/readme" "$stage/README.txt"
  crlf LICENSE "$stage/LICENSE.txt"
  windows_licenses "$stage/licenses"
  make_zip "$name" "$out/$name.zip"
  say "wrote $out/$name.zip"
}

# The shared libraries torv-cli needs, each with the Debian package that holds it.
linux_libraries() {
  local program=$1 soname path package
  for soname in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
    path=$(ldd "$program" | awk -v s="$soname" '$1 == s {print $3}')
    package=""
    if [ -n "$path" ]; then
      package=$(dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null || true)
      package=${package%%:*}
    fi
    if [ -n "$package" ]; then
      printf '  %-24s Debian 12 package %s\n' "$soname" "$package"
    else
      printf '  %s\n' "$soname"
    fi
  done
}

package_linux() {
  local tree="$build_root/linux" name="torv-cli-$version-linux-x86_64"
  prepare_tree linux
  local stage="$work/$name"
  mkdir -p "$stage/licenses"
  [ -f "$tree/cli/torv-cli" ] || die "$tree/cli/torv-cli is missing"
  strip --strip-all -o "$stage/torv-cli" "$tree/cli/torv-cli"
  cp identify/Identification.yar scans/Suspicious.txt "$stage/"
  linux_libraries "$stage/torv-cli" >"$work/libraries"
  sed "s/@VERSION@/$version/g" scripts/release/README-linux.txt |
    awk -v list="$work/libraries" '/^@LIBRARIES@$/ {while ((getline line < list) > 0) print line; next} {print}' \
      >"$stage/README.txt"
  cp LICENSE "$stage/LICENSE.txt"
  cp /usr/share/common-licenses/GPL-2 "$stage/licenses/GPL-2.txt"
  make_tar "$name" "$out/$name.tar.gz"
  say "wrote $out/$name.tar.gz"
}

package_source() {
  local name="TORV-$version-source"
  if ! git -C "$repo" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    say "warning: $repo is no git checkout: no source package"
    return
  fi
  mkdir -p "$work/$name/third-party/ssdeep"
  git -C "$repo" archive --format=tar HEAD | tar -xf - -C "$work/$name"
  cp "$deps"/ssdeep-src/ssdeep_*.orig.tar.gz "$deps"/ssdeep-src/ssdeep_*.debian.tar.xz \
     "$deps"/ssdeep-src/ssdeep_*.dsc "$work/$name/third-party/ssdeep/"
  make_tar "$name" "$out/$name.tar.gz"
  say "wrote $out/$name.tar.gz"
}

for preset in $only; do
  case "$preset" in
    win64|win32) package_windows "$preset" ;;
    linux) package_linux ;;
    *) die "unknown package '$preset' (win64, win32, linux)" ;;
  esac
done
package_source

# Every package of this version in the folder (a glob that matches nothing stays unlisted).
(cd "$out" && shopt -s nullglob &&
   sha256sum -- TORV-"$version"-*.zip torv-cli-"$version"-*.tar.gz TORV-"$version"-source.tar.gz >SHA256SUMS.new)
[ -s "$out/SHA256SUMS.new" ] || die "no packages of version $version in $out"
mv "$out/SHA256SUMS.new" "$out/SHA256SUMS"
say "wrote $out/SHA256SUMS"
cat "$out/SHA256SUMS"
