#!/usr/bin/env bash
# Installs what Vardello needs on a fresh Debian 12 machine, builds it, and then either starts
# the application ("run") or runs every test ("test"). Safe to run again.
set -euo pipefail

what="${1:-run}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  # engine libraries
  libtbb-dev nlohmann-json3-dev libfmt-dev libpng-dev libjpeg-dev libgif-dev libwebp-dev
  libtiff-dev libicu-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # outside references the tests compare against
  imagemagick libimage-exiftool-perl pngcheck acme 64tass cc65 xa65 python3 python3-pil jq
  python3-numpy
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs="$(nproc)"

build() { # build DIR [cmake options...]
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
}

case "$what" in
  run)
    build build -DCMAKE_BUILD_TYPE=Release
    echo
    echo "Vardello's engine is built (build/). The application window is not built yet, so there is nothing to start."
    ;;
  test)
    # The sanitizer configuration runs first so that the plain run's CTest summary closes the output.
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DVARDELLO_SANITIZE=ON -DVARDELLO_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
  *)
    echo "usage: scripts/setup.sh run|test" >&2
    exit 2
    ;;
esac
