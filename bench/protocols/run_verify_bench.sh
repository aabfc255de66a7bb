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
# shellcheck source=bench/protocols/common.sh
source bench/protocols/common.sh "$@"

mkdir -p "$work/ftproot"
head -c $((200 * 1024 * 1024)) /dev/urandom >"$work/upload.bin"

for checks in hash size; do
  start_server "$checks" ftp_server.py --root "$work/ftproot" --checks "$checks"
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
