#!/usr/bin/env bash
# stowarc against the tools a user weighs it against, on one corpus in one run, all cores,
# by wall time:
#   packing   -m1 / -m3 / -m5 against tar piped through pigz -1 / -6 / -9, and -m3 against
#             `zip -r -6`;
#   unpacking `x` against `bsdtar -xf` and `unzip -q`, `t` against `unzip -tq` (all on the
#             archive stowarc -m3 wrote).
# The rounds interleave the tools, so that other work on a shared machine falls on all of
# them alike, and the median of each counts. Ratios are the peer's time / stowarc's time:
# above 1 means stowarc is faster. Peak memory (resident) of every stowarc command is shown,
# and with BASELINE=<an earlier stowarc> its archive sizes are compared with that one's.
#
#   bench/archiver/peers.sh [megabytes]   default 300; STOWARC=path overrides the binary,
#                                         ROUNDS=n the rounds (default 5).
# Not run by CI.
set -euo pipefail
export STOWLINE_DRY_POWER=1

repo=$(cd "$(dirname "$0")/../.." && pwd)
stowarc=${STOWARC:-$repo/build/stowarc}
baseline=${BASELINE:-}
total_mb=${1:-300}
rounds=${ROUNDS:-5}
[[ -x $stowarc ]] || { echo "build stowarc first (expected at $stowarc)" >&2; exit 1; }
for tool in pigz zip unzip bsdtar; do
    command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/stowarc-peers-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
/usr/bin/python3 "$repo/bench/archiver/corpus.py" "$work/corpus" "$total_mb"
bytes=$(du -sb "$work/corpus" | cut -f1)
files=$(find "$work/corpus" -type f | wc -l)
find "$work/corpus" -type f -exec cat {} + >/dev/null
cd "$work"

# Runs the command and appends "<wall seconds> <peak KB>" to times/<label>.
run() {
    local label=$1
    shift
    /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >/dev/null 2>&1 ||
        { echo "$label failed: $*" >&2; exit 1; }
    mkdir -p times
    cat "$work/time.out" >>"times/$label"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
wall() { cut -d' ' -f1 "times/$1" | median; }
peak() { cut -d' ' -f2 "times/$1" | sort -n | tail -1; }

for ((round = 0; round < rounds; round++)); do
    for level in 1 3 5; do
        rm -f "s$level.zip"
        run "a-m$level" "$stowarc" a -m"$level" -inul "s$level.zip" corpus
    done
    for level in 1 6 9; do
        rm -f "p$level.tar.gz"
        run "pigz-$level" sh -c "tar -cf - corpus | pigz -$level > p$level.tar.gz"
    done
    rm -f z.zip
    run zip-6 zip -q -r -6 z.zip corpus
    rm -rf xs xb xu
    run x "$stowarc" x -inul s3.zip xs/
    mkdir xb xu
    run bsdtar bsdtar -xf s3.zip -C xb
    run unzip unzip -q s3.zip -d xu
    run t "$stowarc" t -inul s3.zip
    run unzip-t unzip -tq s3.zip
done
# A fast but wrong extraction does not count.
diff -r xs/corpus corpus >/dev/null || { echo "stowarc x extracted something else" >&2; exit 1; }
diff -r xb/corpus corpus >/dev/null || { echo "bsdtar extracted something else" >&2; exit 1; }

printf 'corpus: %d files, %.1f MB; %d cores; median of %d interleaved rounds\n\n' "$files" \
    "$(echo "$bytes / 1048576" | bc -l)" "$(nproc)" "$rounds"
printf '%-22s %9s %9s %9s %12s %9s\n' "stowarc / peer" "stow s" "peer s" ratio "stow peak MB" "size"
line() { # label stowarc-times peer-times size-text
    awk -v l="$1" -v s="$(wall "$2")" -v p="$(wall "$3")" -v m="$(peak "$2")" -v z="$4" 'BEGIN {
        printf "%-22s %9.2f %9.2f %9.2f %12.1f %9s\n", l, s, p, p / s, m / 1024, z }'
}
sizes() { # stowarc archive, peer archive: "stowarc MB / peer MB"
    awk -v a="$(stat -c %s "$1")" -v b="$(stat -c %s "$2")" 'BEGIN { printf "%.4f", a / b }'
}
line "a -m1 / pigz -1" a-m1 pigz-1 "$(sizes s1.zip p1.tar.gz)"
line "a -m3 / pigz -6" a-m3 pigz-6 "$(sizes s3.zip p6.tar.gz)"
line "a -m5 / pigz -9" a-m5 pigz-9 "$(sizes s5.zip p9.tar.gz)"
line "a -m3 / zip -6" a-m3 zip-6 "$(sizes s3.zip z.zip)"
line "x / bsdtar -xf" x bsdtar ""
line "x / unzip -q" x unzip ""
line "t / unzip -tq" t unzip-t ""
echo
echo "ratio: peer wall time / stowarc wall time (above 1: stowarc is faster);"
echo "size: stowarc archive / peer archive"

if [[ -n $baseline ]]; then
    echo
    echo "sizes against $baseline (same corpus, same level):"
    for level in 1 2 3 4 5; do
        rm -f new.zip old.zip
        "$stowarc" a -m"$level" -inul new.zip corpus
        "$baseline" a -m"$level" -inul old.zip corpus
        awk -v m="$level" -v a="$(stat -c %s new.zip)" -v b="$(stat -c %s old.zip)" \
            'BEGIN { printf "  -m%s  %.2f MB / %.2f MB = %.4f\n", m, a / 1048576, b / 1048576, a / b }'
    done
fi
