#!/usr/bin/env bash
# What checking an upload costs: a 200 MB upload to pyftpdlib on loopback through FtpClient,
# without a check and with the strongest check the server offers (the digest computed while
# sending, then the server's answer), for servers offering HASH and only SIZE.
# Prints the best of three wall times for each and the extra time in percent.
# Usage: bench/protocols/run_verify_bench.sh [build folder]   (configured with -DSTOWLINE_BENCH=ON)
set -euo pipefail
export STOWLINE_DRY_POWER=1
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/stowline-no-system-bus
cd "$(dirname "$0")/../.."
build=${1:-build-bench}
if [[ ! -x $build/bench/protocols/stowline_protocols_bench ]]; then
  cmake -S . -B "$build" -G Ninja -DSTOWLINE_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$build" -j2 stowline_protocols_bench >/dev/null
bench=$(find "$build" -name stowline_protocols_bench -type f -perm -u+x | head -n1)
fixtures=tests/support/servers/fixtures

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {
  local out=$work/$1.port
  /usr/bin/python3 "$fixtures/ftp_server.py" "${@:2}" --lifetime 900 >"$out" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^PORT ' "$out" 2>/dev/null && break
    sleep 0.1
  done
  port=$(sed -n 's/^PORT //p' "$out")
}

seconds() { sed -n 's/^seconds=//p'; }
best() { printf '%s\n' "$@" | sort -g | head -n1; }

mkdir -p "$work/ftproot"
head -c $((200 * 1024 * 1024)) /dev/urandom >"$work/upload.bin"

for checks in hash size; do
  start_server "$checks" --root "$work/ftproot" --checks "$checks"
  plain=() verified=()
  for _ in 1 2 3; do
    plain+=("$("$bench" ftp-upload "$port" "$work/upload.bin" | seconds)")
    verified+=("$("$bench" ftp-verified "$port" "$work/upload.bin" | seconds)")
  done
  cmp -s "$work/upload.bin" "$work/ftproot/client.bin" || { echo "FTP upload differs" >&2; exit 1; }
  p=$(best "${plain[@]}") v=$(best "${verified[@]}")
  awk -v c="$checks" -v p="$p" -v v="$v" \
    'BEGIN { printf "server offers %-5s  unchecked %.3f s  checked %.3f s  extra %+.1f %%\n", c, p, v, (v - p) / p * 100 }'
done
# The client's own share: the SHA-256 of the file as the upload computes it (file cached).
digest=()
for _ in 1 2 3; do digest+=("$("$bench" digest "$work/upload.bin" | seconds)"); done
echo "client SHA-256 of 200 MB alone: $(best "${digest[@]}") s"
