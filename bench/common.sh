# shellcheck shell=bash
# Shared by the benchmark scripts: sourced after each sets `script_name`.
# Provides the repository's path, error and usage helpers, the tool check,
# the build and the scratch data directory.

set -euo pipefail
export LC_ALL=C

script_dir=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
repo=$(cd "$script_dir/.." && pwd)

die() {
  echo "${script_name:?}: $*" >&2
  exit 1
}

# Prints the calling script's header comment as its usage.
usage() {
  sed -n '2,/^$/s/^# \{0,1\}//p' "${BASH_SOURCE[1]}" >&2
  exit 2
}

# Nothing is installed here; say what is missing instead.
need() {
  command -v "$1" >/dev/null 2>&1 || die "$1 is missing (Debian package: $2)"
}

# build DIR [CMAKE_ARGS...] -- TARGETS...: configures DIR (with the given
# arguments only if it has no CMake cache yet) and builds the targets.
build_log=$(mktemp)
trap 'rm -f "$build_log"' EXIT
build() {
  local dir=$1
  shift
  local -a configure=()
  while [[ $1 != -- ]]; do configure+=("$1"); shift; done
  shift
  # The benchmark programs are built only where asked for; an existing
  # build keeps its other settings.
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    cmake -S "$repo" -B "$dir" -DBUILD_TESTING=OFF -DTSUMMARY_BENCHMARKS=ON \
      "${configure[@]}" >"$build_log" 2>&1 ||
      { cat "$build_log" >&2; die "configuring $dir failed"; }
  elif ! grep -q '^TSUMMARY_BENCHMARKS:BOOL=ON$' "$dir/CMakeCache.txt"; then
    cmake -S "$repo" -B "$dir" -DTSUMMARY_BENCHMARKS=ON >"$build_log" 2>&1 ||
      { cat "$build_log" >&2; die "configuring $dir failed"; }
  fi
  cmake --build "$dir" -j "$(nproc)" --target "$@" >"$build_log" 2>&1 ||
    { cat "$build_log" >&2; die "building in $dir failed"; }
}

# build_type DIR: the CMake build type DIR was configured with.
build_type() {
  sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$1/CMakeCache.txt"
}

# make_work PARENT PREFIX: sets `work` to a fresh directory under PARENT,
# which must lie outside the repository; it is removed on exit.
make_work() {
  local parent
  parent=$(realpath -m "$1")
  case $parent/ in
    "$(realpath "$repo")"/*) die "--dir must lie outside the repository" ;;
  esac
  mkdir -p "$parent"
  work=$(mktemp -d "$parent/$2.XXXXXX")
  trap 'rm -f "$build_log"; rm -rf "$work"' EXIT
}
