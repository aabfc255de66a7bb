#!/usr/bin/env bash
# The restore window's reading of archives:
#  1. listing the tree of a 100,000-entry archive (central directory only);
#  2. searching a name across 30 archives of 10,000 entries each, cold and warm;
#  3. the bytes read to restore one small entry out of a large archive (BIG_MB, default
#     512; BIG_MB=2048 for the 2 GB case), against the entry's size.
# Needs a build with -DSTOWLINE_BENCH=ON (for stowline_bench_restore).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${BUILD:-build}")
big_mb=${BIG_MB:-512}
export STOWLINE_DRY_POWER=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Files named f<n>.txt in folders of 1,000; $1 files under $2.
make_files() {
    python3 - "$1" "$2" <<'PY'
import os, sys
count, root = int(sys.argv[1]), sys.argv[2]
for n in range(count):
    folder = os.path.join(root, "d%03d" % (n // 1000))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%06d.txt" % n), "w") as f:
        f.write("x")
PY
}

make_files 100000 "$work/many"
(cd "$work/many" && "$build/stowarc" a -r -m0 -inul "$work/many.zip" '*')
"$build/stowline_bench_restore" list "$work/many.zip"

make_files 10000 "$work/ten"
archives=()
for n in $(seq 1 30); do
    (cd "$work/ten" && "$build/stowarc" a -r -m0 -inul "$work/b$n.zip" '*')
    archives+=("$work/b$n.zip")
done
sync
echo 3 2>/dev/null >/proc/sys/vm/drop_caches || true
"$build/stowline_bench_restore" search f000123 "${archives[@]}"

mkdir -p "$work/big"
head -c $((big_mb * 1024 * 1024)) /dev/urandom >"$work/big/large.bin"
echo "the letter" >"$work/big/letter.txt"
(cd "$work/big" && "$build/stowarc" a -m0 -inul "$work/big.zip" large.bin letter.txt)
rm -f "$work/big/large.bin"
"$build/stowline_bench_restore" extract "$work/big.zip" letter.txt "$work/out"
