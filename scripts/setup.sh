#!/usr/bin/env bash
# Installs what Vardello needs on a fresh Debian 12 machine, builds it, and then either starts
# the application ("run") or runs every test ("test"). Safe to run again.
set -euo pipefail

what="${1:-run}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"

packages=(
  # build (lld links the tests several times faster than the default linker)
  build-essential cmake ninja-build pkg-config lld
  # engine libraries
  libtbb-dev nlohmann-json3-dev libfmt-dev libpng-dev libjpeg-dev libgif-dev libwebp-dev
  libtiff-dev libicu-dev libfreetype-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the api tests check every reply against the commands' JSON Schema
  libvalijson-dev
  # outside references the tests compare against
  imagemagick libimage-exiftool-perl pngcheck acme 64tass cc65 xa65 python3 python3-pil jq
  python3-numpy
  # the system calls of the safe file write
  strace
  # the window and its stored front end
  libwebkit2gtk-4.1-dev libsoup-3.0-dev libbrotli-dev brotli
  # the window's and the browser's tests (Tesseract reads text back from the window's screenshots)
  chromium xvfb xauth openbox wmctrl xdotool x11-utils curl xxd iproute2 tesseract-ocr
  # the charset logo benchmark's font and photograph
  fonts-dejavu-core python-matplotlib-data
  # the font list and outline drawing checked against fontconfig and fontTools (a two-face .ttc)
  fontconfig fonts-wqy-microhei python3-fonttools
  # the drag source of the drop test
  python3-gi gir1.2-gtk-3.0
)
# Debian's Node and npm only where none is installed (a machine may already have a newer Node).
if ! command -v node >/dev/null 2>&1; then packages+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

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
  # env carries the variable through sudo, which would drop it.
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# VICE, for the test that runs every viewer in the real emulator: Debian 12's vice package lies in
# bookworm's contrib component, which a machine's apt sources often leave out. It comes from the
# Debian 12 archive the machine already uses, through a temporary sources list and lists folder
# for this one package, so the machine's apt sources and lists stay as they are. (The test boots
# it on ROMs of the project's own; the package brings none.)
install_vice() (
  if dpkg-query -W -f='${Status}' vice 2>/dev/null | grep -q 'install ok installed'; then exit 0; fi
  archive() { apt-cache policy 2>/dev/null | awk '$3 == "bookworm/main" && $2 ~ /:\/\// { print $2; exit }'; }
  uri="$(archive)"
  if [ -z "$uri" ]; then
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    uri="$(archive)"
  fi
  if [ -z "$uri" ]; then
    echo "VICE: apt's sources hold no Debian 12 (bookworm) archive to take the vice package from" >&2
    exit 1
  fi
  tmp="$(mktemp -d)"
  trap '"${sudo_cmd[@]}" rm -rf "$tmp"' EXIT
  chmod 0755 "$tmp"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri bookworm main contrib" >"$tmp/sources.list"
  "${sudo_cmd[@]}" mkdir -p "$tmp/lists/partial"
  if id _apt >/dev/null 2>&1; then "${sudo_cmd[@]}" chown _apt "$tmp/lists/partial"; fi
  apt=(apt-get -o Dir::Etc::SourceList="$tmp/sources.list" -o Dir::Etc::SourceParts=/dev/null
       -o Dir::State::Lists="$tmp/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
       -o DPkg::Lock::Timeout=600)
  echo "Installing: vice (from $uri bookworm contrib)"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q --no-install-recommends vice
)

jobs="$(nproc)"

build() { # build DIR TARGET [cmake options...]   (TARGET all: everything)
  local dir="$1" target="$2"; shift 2
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs" --target "$target"
}

# "run" builds into build/ and "test" into build-asan/ and build-test/, so neither rebuilds the other.
case "$what" in
  run)
    # Only what the application needs: the window, its stored front end, the command layer and the
    # engine; no test, benchmark or fuzzer is built.
    build build vardello -DCMAKE_BUILD_TYPE=Release
    exec build/app/vardello
    ;;
  test)
    install_vice
    # The sanitizer configuration runs first so that the plain run's CTest summary closes the output.
    # Line tables are all the sanitizers' reports need, and the plain run needs no debug information:
    # both cut the build's time by much (a developer's own builds keep the configuration's), as do
    # the libraries' files compiled in batches. The plain build fails on any compiler warning.
    build build-asan all -DCMAKE_BUILD_TYPE=Debug -DVARDELLO_SANITIZE=ON -DVARDELLO_BENCH=OFF \
      -DVARDELLO_DEBUG_INFO=lines -DVARDELLO_UNITY_LIBRARIES=ON
    # The plain build compiles at the lowest priority while the sanitizer build's tests run: they
    # leave processors idle while they wait (browsers, servers, timers), which it takes, and keep
    # those they need. Its output follows theirs. It runs in a process group of its own, ended with
    # this script however that ends. It stores the front end the sanitizer build has just built
    # from the same sources rather than building it again.
    plain_log="$(mktemp)"
    set -m
    (
      renice -n 19 -p "$BASHPID" >/dev/null
      build build-test all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDELLO_DEBUG_INFO=none -DVARDELLO_UNITY_LIBRARIES=ON \
        -DVARDELLO_WERROR=ON -DVARDELLO_BENCH_MEASURING=OFF -DVARDELLO_UI_FROM="$top/build-asan"
    ) >"$plain_log" 2>&1 &
    plain_build=$!
    set +m
    trap 'kill -- -"$plain_build" 2>/dev/null; rm -f "$plain_log"' EXIT
    trap 'exit 130' INT TERM
    sanitizer_tests=0
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs" || sanitizer_tests=$?
    plain_built=0
    wait "$plain_build" || plain_built=$?
    trap - EXIT INT TERM
    cat "$plain_log"
    rm -f "$plain_log"
    if [ "$sanitizer_tests" -ne 0 ]; then exit "$sanitizer_tests"; fi
    if [ "$plain_built" -ne 0 ]; then exit "$plain_built"; fi
    # Two real windows at a time at most (scripts/ctest_resources.json): each brings up its own
    # WebKit processes, and their checks give up on a page that takes minutes. They wait on their
    # pages most of the time (about a third of a processor each), so the run has two places more
    # than processors: the windows run beside as many other tests as there are processors.
    ctest --test-dir build-test --output-on-failure -j "$((jobs + 2))" --resource-spec-file "$top/scripts/ctest_resources.json"
    ;;
  threads)
    # ThreadSanitizer over the tests that compare one thread with many (their names say "Thread").
    # Each test case its own CTest test, so that -R picks them by name.
    build build-tsan all -DCMAKE_BUILD_TYPE=Debug -DVARDELLO_SANITIZE_THREAD=ON -DVARDELLO_BENCH=OFF -DVARDELLO_APP=OFF \
      -DVARDELLO_TEST_SUITES=OFF
    TSAN_OPTIONS="suppressions=$top/scripts/tsan.supp halt_on_error=1" \
      ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R Thread
    ;;
  *)
    echo "usage: scripts/setup.sh run|test|threads" >&2
    exit 2
    ;;
esac
