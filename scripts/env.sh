# Shared settings of the build scripts (sourced, not run).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
# ccache lives outside the clone so that fresh clones (CI) hit it; the base dir makes paths relative.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/telvarin-ccache}
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# configure_and_build BUILD_DIR [cmake args...] -- [targets...]
# Clang unless the arguments name another compiler: it built the normal tree with 1,117 s of CPU
# where gcc took 2,062 (the coroutine and Asio files most), and its programs ran the benchmarks as
# fast. gcc still sees every source of the product (scripts/einzeln-pruefen).
configure_and_build() {
  local dir=$1; shift
  local cmake_args=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmake_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  targets=("$@")
  local cxx=clang++ a
  for a in "${cmake_args[@]}"; do case $a in -DCMAKE_CXX_COMPILER=*) cxx=${a#*=} ;; esac; done
  # A tree made with another compiler starts afresh: CMake would drop the other settings with its cache.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?$cxx\$" "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    "${cmake_args[@]}" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  else
    cmake --build "$dir" -j "$jobs"
  fi
}
