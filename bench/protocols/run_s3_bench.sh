#!/usr/bin/env bash
# A 1 GB upload to moto's S3 server on loopback: the program's S3 client (multipart, 64 MiB
# parts, every part's MD5 and the object's ETag checked) against `rclone copyto` of the same
# file to the same server. Prints the best of three wall times, their ratio (aim: at most
# 1.1) and the client's peak memory (aim: at most two parts + 32 MB = 160 MB).
# Usage: bench/protocols/run_s3_bench.sh [build folder]   (configured with -DSTOWLINE_BENCH=ON)
set -euo pipefail
export STOWLINE_DRY_POWER=1
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/stowline-no-system-bus
cd "$(dirname "$0")/../.."
# shellcheck source=bench/protocols/common.sh
source bench/protocols/common.sh "$@"

# moto lives in the machine image's Python, not in Debian's.
python3 -c 'import moto' || { echo "moto is not installed for python3" >&2; exit 1; }
out=$work/s3.out
S3_UPLOAD_PART_MIN_SIZE=5242880 python3 "$fixtures/s3_server.py" --lifetime 1800 >"$out" &
pids+=($!)
for _ in $(seq 300); do grep -q '^SECRET ' "$out" 2>/dev/null && break; sleep 0.2; done
port=$(sed -n 's/^PORT //p' "$out")
key=$(sed -n 's/^KEY //p' "$out")
secret=$(sed -n 's/^SECRET //p' "$out")
endpoint=http://127.0.0.1:$port

head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/upload.bin"

ours=() theirs=() memory=()
for _ in 1 2 3; do
  /usr/bin/time -f 'maxrss=%M' -o "$work/time" "$bench" s3-upload "$endpoint" backups "$key" \
    "$secret" "$work/upload.bin" >"$work/ours"
  ours+=("$(seconds <"$work/ours")")
  memory+=("$(sed -n 's/^maxrss=//p' "$work/time")")
  start=$(date +%s.%N)
  # A clean environment: a CA-bundle variable breaks rclone's S3 backend.
  env -i PATH=/usr/bin:/bin HOME="$work" \
    RCLONE_CONFIG_BENCH_TYPE=s3 RCLONE_CONFIG_BENCH_PROVIDER=Other \
    RCLONE_CONFIG_BENCH_ENDPOINT="$endpoint" RCLONE_CONFIG_BENCH_ACCESS_KEY_ID="$key" \
    RCLONE_CONFIG_BENCH_SECRET_ACCESS_KEY="$secret" RCLONE_CONFIG_BENCH_REGION=us-east-1 \
    rclone copyto "$work/upload.bin" bench:backups/rclone.bin --config /dev/null \
    --s3-chunk-size 64M --s3-upload-concurrency 1
  theirs+=("$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.3f", e - s }')")
done
o=$(best "${ours[@]}") t=$(best "${theirs[@]}") m=$(printf '%s\n' "${memory[@]}" | sort -g | tail -n1)
awk -v o="$o" -v t="$t" -v m="$m" 'BEGIN {
  printf "S3Client %.2f s   rclone copyto %.2f s   ratio %.2f   peak memory %.0f MB\n", o, t, o / t, m / 1024 }'
