# Sourced by every benchmark: sets root (the project) and build (VELMORA_BENCH_BUILD,
# or build/release), installs what is missing and brings the Release binary up to date,
# unless VELMORA_BENCH_BINARY names the binary to measure.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BENCH_BUILD:-$root/build/release}"
"$root/scripts/deps" --bench
if [ -z "${VELMORA_BENCH_BINARY:-}" ]; then
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" --target velmora -j2 >/dev/null
fi
