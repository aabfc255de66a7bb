# Set-up shared by the protocol benchmarks (sourced from the repository's root): builds
# the benchmark program into the folder given as the first argument (default build-bench,
# configured with -DSTOWLINE_BENCH=ON), makes a scratch folder $work that goes at exit with
# every fixture server started, and gives start_server, seconds and best.
build=${1:-build-bench}
if [[ ! -f $build/build.ninja ]]; then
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

# Starts the fixture server $2 with the arguments after it; its port lands in $port.
start_server() {
  local out=$work/$1.port
  /usr/bin/python3 "$fixtures/$2" "${@:3}" --lifetime 900 >"$out" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^PORT ' "$out" 2>/dev/null && break
    sleep 0.1
  done
  port=$(sed -n 's/^PORT //p' "$out")
}

seconds() { sed -n 's/^seconds=//p'; }
best() { printf '%s\n' "$@" | sort -g | head -n1; }
