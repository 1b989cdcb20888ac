#!/bin/sh
# Signs a PE file in every way the certificate tests need, with throwaway keys
# made here by openssl (nothing secret is kept in the tree):
#   unsigned.exe   the input as it was
#   signed.exe     SHA-256 signature by "TORV Test Signer" under "TORV Test Root"
#   patched.exe    signed.exe with one byte changed after signing
#   two-entries.exe signed.exe with a second (X509) entry after the first
#   legacy-ts.exe  signed with a legacy Authenticode counter-signature
#   rfc3161.exe    signed with an RFC 3161 time stamp
#   nested.exe     signed.exe with a nested SHA-1 signature
#   ca.crt         the root that makes the signatures trusted when it is the CA store
#   stamp-time     the signing and RFC 3161 time (seconds since 1970)
#   legacy-time    two lines: the seconds before and after the legacy time stamp was made
# Usage: make_signed_fixtures.sh INPUT.exe OUTDIR [PATCH_OFFSET]
# The legacy counter-signature comes from a time-stamp server on 127.0.0.1,
# run by this script for the one signing call.
set -eu
input=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
patch_offset=${3:-1024}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
rm -f done unsigned.exe signed.exe patched.exe two-entries.exe legacy-ts.exe rfc3161.exe nested.exe

quiet() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@"; exit 1; }; }

quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 7300 \
  -subj "/O=TORV Tests/CN=TORV Test Root" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
leaf() {  # name subject serial extended-key-usage
  quiet openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' "$4" > "$1.ext"
  quiet openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -set_serial "$3" -days 7300 \
    -extfile "$1.ext" -out "$1.crt"
}
# The signer's serial has a high first byte, so DER stores a pad byte before it.
leaf signer "/O=TORV Tests/CN=TORV Test Signer" 0x00A1B2C3D4 codeSigning
leaf tsa "/O=TORV Tests/CN=TORV Test Time-Stamp Service" 0x0102 critical,timeStamping
cat signer.crt ca.crt > signer-chain.crt
cat tsa.crt ca.crt > tsa-chain.crt
# Time stamps carry the time of signing: the throwaway certificates start now.
stamp_time=$(date -u +%s)
echo "$stamp_time" > stamp-time

sign() {  # output, extra options...
  target=$1
  shift
  quiet osslsigncode sign -certs signer-chain.crt -key signer.key -h sha256 -n "TORV Test Program" \
    -i "https://torv.example/more-info" -time $stamp_time "$@" -in unsigned.exe -out "$target"
}

cp "$input" unsigned.exe
sign signed.exe
sign rfc3161.exe -TSA-certs tsa-chain.crt -TSA-key tsa.key -TSA-time $stamp_time

cp signed.exe patched.exe
/usr/bin/python3 - "$patch_offset" <<'PY'
import sys
offset = int(sys.argv[1])
data = bytearray(open("patched.exe", "rb").read())
data[offset] ^= 0xFF
open("patched.exe", "wb").write(data)
PY

/usr/bin/python3 - <<'PY'
import struct
data = bytearray(open("signed.exe", "rb").read())
lfanew = struct.unpack_from("<I", data, 0x3C)[0]
magic = struct.unpack_from("<H", data, lfanew + 24)[0]
entry = lfanew + 24 + (112 if magic == 0x20B else 96) + 4 * 8
address, size = struct.unpack_from("<II", data, entry)
second = struct.pack("<IHH", 16, 0x200, 1) + bytes([0x5A] * 8)
data += second
struct.pack_into("<I", data, entry + 4, size + len(second))
open("two-entries.exe", "wb").write(data)
PY

quiet osslsigncode sign -certs signer-chain.crt -key signer.key -h sha1 -n "TORV Nested Program" -nest \
  -time $stamp_time -in signed.exe -out nested.exe

# Legacy counter-signature: the server signs the request's blob with the TSA
# key (openssl smime adds the signing time).
port_file=$(mktemp)
/usr/bin/python3 "$here/legacy_timestamp_server.py" "$port_file" tsa.crt tsa.key ca.crt &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$port_file"' EXIT
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
date -u +%s > legacy-time
sign legacy-ts.exe -t "http://127.0.0.1:$(cat "$port_file")/"
date -u +%s >> legacy-time
kill $server 2>/dev/null || true
wait $server 2>/dev/null || true
trap - EXIT
rm -f "$port_file"
echo ok > done
