#!/usr/bin/env bash
# Installs everything TORV's builds, tests and run script need on Debian 12,
# as root. Idempotent: when every package is present and the package lists
# (binary and source) exist, it changes nothing and takes about a second.
#
#   bash scripts/install-deps.sh
#
# Also enables deb-src and unpacks Debian's ssdeep sources into
# build/deps/ssdeep (the Windows builds compile libfuzzy from them), and
# Debian's yara 4.5.2 sources into build/deps/yara (the Windows builds compile
# libyara from them; the native build links Debian 12's libyara-dev 4.2.3),
# and Debian's zydis, zycore-c and capstone sources into build/deps/zydis,
# build/deps/zycore and build/deps/capstone (the Windows builds' decoders).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
export DEBIAN_FRONTEND=noninteractive

# Native toolchain, Windows cross toolchains, wine, libraries, test oracles,
# and Dask (the corpus runner on a cluster) with the benchmark's ssdeep binding.
packages=(
  cmake ninja-build g++ make pkg-config
  clang-14 libclang-rt-14-dev llvm-14
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine64 fonts-wine
  libssl-dev libfuzzy-dev nlohmann-json3-dev llvm-14-dev
  zlib1g-dev libz-mingw-w64-dev
  googletest libgtest-dev libbenchmark-dev
  python3 python3-pefile python3-pil ssdeep osslsigncode openssl binutils
  mono-utils tlsh-tools libtlsh-dev
  python3-distributed python3-ssdeep
  pybind11-dev python3-pybind11 python3-dev python3-pytest python3-venv
  libyara-dev yara nsis golang-go
  libzydis-dev libcapstone-dev binutils-mingw-w64
  dpkg-dev ca-certificates time zip git
)

log() { echo "install-deps: $*"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: must run as root (apt-get install)" >&2
  exit 1
fi

sources=/etc/apt/sources.list.d/debian.sources
updated=0
apt_update() {
  if [ "$updated" -eq 0 ]; then
    log "apt-get update"
    apt-get update -q >/dev/null
    updated=1
  fi
}

# deb-src for `apt-get source ssdeep` (deb822 file: add deb-src to Types).
if [ -f "$sources" ] && grep -qE '^Types:' "$sources" && grep -E '^Types:' "$sources" | grep -qv 'deb-src'; then
  log "enabling deb-src in $sources"
  sed -i -E '/^Types:/{/deb-src/!s/$/ deb-src/}' "$sources"
  apt_update
fi

# Package lists must exist for installs, `apt-get download` (the corpus) and
# `apt-get source`.
if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null ||
   ! compgen -G '/var/lib/apt/lists/*_Sources*' >/dev/null; then
  apt_update
fi

missing=()
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
            awk '$NF == "installed" && $(NF-1) == "ok" { sub(/:.*/, "", $1); print $1 }' || true)
for p in "${packages[@]}"; do
  if ! grep -qxF "$p" <<<"$installed"; then
    missing+=("$p")
  fi
done
# node and npm come with the image (the corpus needs `npm pack`); install
# Debian's only where they are absent, never over another build of node.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  log "installing ${missing[*]}"
  apt_update
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
else
  log "all packages present"
fi

# Debian's ssdeep sources for the MinGW builds of dossier.dll.
deps="$repo/build/deps"
if [ ! -f "$deps/ssdeep/fuzzy.c" ]; then
  log "fetching the ssdeep sources (apt-get source ssdeep)"
  rm -rf "$deps/ssdeep-src"
  mkdir -p "$deps/ssdeep-src"
  chown _apt "$deps/ssdeep-src" 2>/dev/null || true
  (cd "$deps/ssdeep-src" && apt-get source -q ssdeep >/dev/null 2>&1) || {
    apt_update
    (cd "$deps/ssdeep-src" && apt-get source -q ssdeep >/dev/null)
  }
  dir=$(find "$deps/ssdeep-src" -mindepth 1 -maxdepth 1 -type d -name 'ssdeep-*' | head -1)
  if [ -z "$dir" ] || [ ! -f "$dir/fuzzy.c" ]; then
    echo "install-deps: apt-get source ssdeep gave no fuzzy.c" >&2
    exit 1
  fi
  ln -sfn "$dir" "$deps/ssdeep"
fi

# Debian's yara sources for the MinGW builds of libyara. Bookworm's 4.2.3
# source package is no longer on the mirror, so the builds take the orig
# tarball of Debian's 4.5.2-1 (its checksum from yara_4.5.2-1.dsc), checked
# against the pinned SHA-256 before anything is unpacked.
yara_version=4.5.2
yara_url="https://deb.debian.org/debian/pool/main/y/yara/yara_${yara_version}.orig.tar.gz"
yara_sha256=1f87056fcb10ee361936ee7b0548444f7974612ebb0e681734d8de7df055d1ec
if [ ! -f "$deps/yara/libyara/include/yara.h" ]; then
  log "fetching the yara $yara_version sources"
  mkdir -p "$deps"
  tarball="$deps/yara_${yara_version}.orig.tar.gz"
  if [ ! -f "$tarball" ] || ! echo "$yara_sha256  $tarball" | sha256sum -c --status; then
    rm -f "$tarball.part"
    if command -v curl >/dev/null 2>&1; then
      curl -fsSL --retry 3 -o "$tarball.part" "$yara_url"
    else
      python3 -c 'import sys, urllib.request; urllib.request.urlretrieve(sys.argv[1], sys.argv[2])' \
        "$yara_url" "$tarball.part"
    fi
    if ! echo "$yara_sha256  $tarball.part" | sha256sum -c --status; then
      rm -f "$tarball.part"
      echo "install-deps: $yara_url does not have the pinned SHA-256 $yara_sha256; refusing it" >&2
      exit 1
    fi
    mv "$tarball.part" "$tarball"
  fi
  rm -rf "$deps/yara-src"
  mkdir -p "$deps/yara-src"
  tar -xzf "$tarball" -C "$deps/yara-src" --no-same-owner
  if [ ! -f "$deps/yara-src/yara-$yara_version/libyara/include/yara.h" ]; then
    echo "install-deps: the yara tarball holds no libyara/include/yara.h" >&2
    exit 1
  fi
  ln -sfn "$deps/yara-src/yara-$yara_version" "$deps/yara"
fi

# Debian's zydis, zycore-c and capstone sources for the MinGW builds of the
# code nodes' decoders (cmake/zydis.cmake, cmake/capstone.cmake): the orig
# tarballs of the versions bookworm ships natively (their checksums from the
# .dsc files), checked before anything is unpacked.
#   fetch_orig NAME URL SHA256 FOLDER-IN-TARBALL FILE-THAT-MUST-EXIST
fetch_orig() {
  local name=$1 url=$2 sha256=$3 folder=$4 probe=$5
  [ -f "$deps/$name/$probe" ] && return 0
  log "fetching the $name sources"
  mkdir -p "$deps"
  local tarball="$deps/$(basename "$url")"
  if [ ! -f "$tarball" ] || ! echo "$sha256  $tarball" | sha256sum -c --status; then
    rm -f "$tarball.part"
    if command -v curl >/dev/null 2>&1; then
      curl -fsSL --retry 3 -o "$tarball.part" "$url"
    else
      python3 -c 'import sys, urllib.request; urllib.request.urlretrieve(sys.argv[1], sys.argv[2])' \
        "$url" "$tarball.part"
    fi
    if ! echo "$sha256  $tarball.part" | sha256sum -c --status; then
      rm -f "$tarball.part"
      echo "install-deps: $url does not have the pinned SHA-256 $sha256; refusing it" >&2
      exit 1
    fi
    mv "$tarball.part" "$tarball"
  fi
  rm -rf "$deps/$name-src"
  mkdir -p "$deps/$name-src"
  tar -xzf "$tarball" -C "$deps/$name-src" --no-same-owner
  if [ ! -f "$deps/$name-src/$folder/$probe" ]; then
    echo "install-deps: the $name tarball holds no $folder/$probe" >&2
    exit 1
  fi
  ln -sfn "$deps/$name-src/$folder" "$deps/$name"
}
pool=https://deb.debian.org/debian/pool/main
fetch_orig zydis "$pool/z/zydis/zydis_4.0.0.orig.tar.gz" \
  e990107f80c62afc1deb51de230023a1098db801b8ea6bf483e296d45459e234 zyantific-zydis-1ba75ae include/Zydis/Zydis.h
# zycore-c 1.4.1 (bookworm's) is no longer on the mirror: 1.5.2, whose API
# zydis 4.0 uses unchanged, pinned by the SHA-256 of the mirror's tarball.
fetch_orig zycore "$pool/z/zycore-c/zycore-c_1.5.2.orig.tar.gz" \
  828f2e2e502c4a339c53162b865afd13de80fdfa068a9ba18032e743243027ea zyantific-zycore-c-0b2432c include/Zycore/Zycore.h
fetch_orig capstone "$pool/c/capstone/capstone_4.0.2.orig.tar.gz" \
  7c81d798022f81e7507f1a60d6817f63aa76e489aa4e7055255f21a22f5e526a capstone-4.0.2 include/capstone/capstone.h

# Check that the tools the scripts call by full path are there.
for tool in /usr/lib/wine/wine64 /usr/lib/wine/wineserver64 /usr/bin/python3 \
            x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix clang++-14 cmake ninja npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "install-deps: $tool is missing after the install" >&2
    exit 1
  fi
done
log "ready"
