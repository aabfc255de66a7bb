#!/usr/bin/env bash
# Throughput of the protocol clients against a reference in the same run, on loopback:
#   FTP:  a 200 MB upload to pyftpdlib through FtpClient and through `curl -T`;
#   SMTP: 50 messages with a 1 MB attachment to aiosmtpd through SmtpClient and through
#         a plain libcurl loop (curl_easy_perform on one handle, so one connection too).
# Prints each time (best of three) and the ratio reference time / client time (1.0 means
# as fast as the reference; the target is at least 0.9).
# Usage: bench/protocols/run_protocols_bench.sh [build folder]   (configured with -DSTOWLINE_BENCH=ON)
set -euo pipefail
export STOWLINE_DRY_POWER=1
# The machine's system bus (logind, NetworkManager) stays out of reach.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/stowline-no-system-bus
cd "$(dirname "$0")/../.."
# shellcheck source=bench/protocols/common.sh
source bench/protocols/common.sh "$@"
ratio() { awk -v reference="$1" -v client="$2" 'BEGIN { printf "%.2f", reference / client }'; }

mkdir -p "$work/ftproot" "$work/mail"
head -c $((200 * 1024 * 1024)) /dev/urandom >"$work/upload.bin"
head -c $((1024 * 1024)) /dev/urandom >"$work/attachment.bin"

start_server ftp ftp_server.py --root "$work/ftproot"
ftp_port=$port
client_runs=() curl_runs=()
for _ in 1 2 3; do
  start=$(date +%s.%N)
  curl -sS -T "$work/upload.bin" "ftp://user:secret@127.0.0.1:$ftp_port/curl.bin"
  curl_runs+=("$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')")
  client_runs+=("$("$bench" ftp-upload "$ftp_port" "$work/upload.bin" | seconds)")
done
cmp -s "$work/upload.bin" "$work/ftproot/client.bin" || { echo "FTP upload differs" >&2; exit 1; }
ftp_curl=$(best "${curl_runs[@]}") ftp_client=$(best "${client_runs[@]}")
echo "FTP 200 MB upload: curl -T ${ftp_curl}s, FtpClient ${ftp_client}s, ratio $(ratio "$ftp_curl" "$ftp_client")"

start_server smtp smtp_server.py --out "$work/mail" --discard
smtp_port=$port
client_runs=() easy_runs=()
for _ in 1 2 3; do
  easy_runs+=("$("$bench" smtp-easy "$smtp_port" "$work/attachment.bin" 50 | seconds)")
  client_runs+=("$("$bench" smtp-client "$smtp_port" "$work/attachment.bin" 50 | seconds)")
done
smtp_easy=$(best "${easy_runs[@]}") smtp_client=$(best "${client_runs[@]}")
echo "SMTP 50 x 1 MB: libcurl loop ${smtp_easy}s, SmtpClient ${smtp_client}s, ratio $(ratio "$smtp_easy" "$smtp_client")"
