# Sourced by every benchmark: sets root (the project) and build (VELMORA_BENCH_BUILD,
# or build/release), installs what is missing and brings the Release binary up to date.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BENCH_BUILD:-$root/build/release}"
"$root/scripts/deps"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target velmora -j2 >/dev/null
