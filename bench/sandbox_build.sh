# Sourced after release_build.sh by the benchmarks that run velmora-sandbox:
# sets sandbox, VELMORA_BENCH_SANDBOX when given, else the Release sandbox of
# build/bench-sandbox, built or brought up to date.
sandbox="${VELMORA_BENCH_SANDBOX:-}"
if [ -z "$sandbox" ]; then
  sandbox_build="$root/build/bench-sandbox"
  if [ ! -f "$sandbox_build/build.ninja" ]; then
    cmake -S "$root" -B "$sandbox_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF \
      -DVELMORA_SANDBOX=ON >/dev/null
  fi
  cmake --build "$sandbox_build" --target velmora-sandbox -j2 >/dev/null
  sandbox="$sandbox_build/sandbox/velmora-sandbox"
fi
