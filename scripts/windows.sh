#!/usr/bin/env bash
# Cross-builds HeatPilot for 64-bit Windows on Debian 12 and packs it:
#   build-windows/HeatPilot-<version>-win64.zip   (and HeatPilot-<version>-win64-setup.exe)
#
# Qt, Qt Charts, libxlsxwriter, GoogleTest and SQLite are built once for Windows from Debian's own source
# packages (the versions the Linux build uses) with Debian's mingw-w64, into a cache folder outside the
# tree: $HEATPILOT_WINDOWS_CACHE, else ~/.cache/heatpilot-windows. A library is rebuilt only when its
# source version or its build recipe changes; the first run takes long (Qt), later runs only build
# HeatPilot.
#
#   scripts/windows.sh              installs what is missing, builds what the cache lacks, builds, packs
#   scripts/windows.sh --check      the same, then tries the programs and the core tests under Wine
#   scripts/windows.sh --libraries  only fills the cache
#   scripts/windows.sh --if-cached --check
#                                   for CI: does nothing (and says so) unless the cache is complete
#
# HEATPILOT_WINDOWS_JOBS sets the parallel build jobs (as many as the machine has cores); the builds run
# at the lowest priority.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
script=$(basename "$0")
cache=${HEATPILOT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/heatpilot-windows}
prefix=$cache/mingw64
out=$here/build-windows
jobs=${HEATPILOT_WINDOWS_JOBS:-$(nproc)}
toolchain=$here/cmake/mingw-w64-x86_64.cmake
triplet=x86_64-w64-mingw32

check=0 libraries_only=0 if_cached=0 only_look=0
for arg in "$@"; do
  case $arg in
    --check) check=1 ;;
    --libraries) libraries_only=1 ;;
    --if-cached) if_cached=1 ;;
    *) echo "usage: $script [--check] [--libraries] [--if-cached]" >&2; exit 2 ;;
  esac
done

say() { echo "$script: $*"; }
die() { echo "$script: $*" >&2; exit 1; }
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
quietly() { nice -n 19 "$@"; }

# --- What the build machine needs -------------------------------------------------------------------

# The cross compilers, the host Qt whose tools (moc, uic, rcc) the Windows Qt and HeatPilot use, Wine
# and a virtual X server for the checks, NSIS for the installer, and the Linux build's own list (the
# simulator that the Wine checks talk to is a Linux program).
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  dpkg-dev cmake ninja-build zip nsis wine wine64 xvfb xauth x11-utils xdotool
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-translations-l10n libxlsxwriter-dev libgtest-dev cmark-gfm
  libsqlite3-dev tcl
)

install_packages() {
  local missing=() pkg
  for pkg in "${windows_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
  fi
  "$here/scripts/ensure-deps.sh"
}

# apt-get source needs deb-src entries: when none is configured, each configured Debian `deb` entry gets
# its deb-src twin (same archive, suites and components), once.
ensure_source_entry() {
  if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  local entries
  entries=$(
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list 2>/dev/null | grep -i debian || true
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] && grep -qi debian "$file" && sed 's/^Types: deb$/Types: deb-src/' "$file" && echo
    done
  )
  [ -n "$entries" ] || die "no Debian archive is configured for apt: add a deb-src entry for it"
  say "adding deb-src entries beside the configured Debian ones"
  if grep -q '^Types:' <<<"$entries"; then
    $sudo tee /etc/apt/sources.list.d/heatpilot-deb-src.sources >/dev/null <<<"$entries"
  else
    $sudo tee /etc/apt/sources.list.d/heatpilot-deb-src.list >/dev/null <<<"$entries"
  fi
  $sudo apt-get update -qq
}

# --- The Windows libraries, from Debian's sources ---------------------------------------------------

# The source version of the installed Linux package BINARY: the Windows build uses the same sources.
source_version() {
  dpkg-query -W -f='${source:Version}' "$1"
}

# fetch_source SOURCE VERSION: unpacks Debian's source package (patches applied) under the cache and
# prints its folder. A file of the package that the archive does not serve may be put in the folder
# $HEATPILOT_WINDOWS_SOURCES under its Debian name; it is taken only when its SHA-256 is the one the
# package's .dsc gives. When Debian's own changes (the .debian.tar) are not to be had, the upstream
# sources are unpacked alone, and the build log says so.
fetch_source() {
  local src=$1 version=$2 dir=$cache/src/$1-$2
  if [ ! -f "$dir/.complete" ]; then
    rm -rf "$dir" "$dir.tmp"
    mkdir -p "$dir.tmp"
    (cd "$dir.tmp" && apt-get source -qq "$src=$version" >&2) || source_from_folder "$src" "$version" "$dir.tmp"
    local unpacked
    unpacked=$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)
    [ -n "$unpacked" ] || die "apt-get source $src=$version unpacked nothing"
    mv "$unpacked" "$dir"
    rm -rf "$dir.tmp"
    touch "$dir/.complete"
  fi
  echo "$dir"
}

# source_from_folder SOURCE VERSION FOLDER: the files apt-get could not fetch, from $HEATPILOT_WINDOWS_SOURCES.
source_from_folder() {
  local src=$1 version=$2 into=$3 given=${HEATPILOT_WINDOWS_SOURCES:-} name sum missing=()
  [ -n "$given" ] || die "apt-get source $src=$version failed; the files it could not fetch can be put in a
folder named by HEATPILOT_WINDOWS_SOURCES (they are checked against Debian's checksums)"
  while read -r name sum; do
    [ -f "$into/$name" ] && continue
    if [ -f "$given/$name" ] && [ "$(sha256sum <"$given/$name" | cut -d' ' -f1)" = "$sum" ]; then
      cp "$given/$name" "$into/"
    else
      missing+=("$name")
    fi
  done < <(apt-get source --print-uris -qq "$src=$version" | sed -n "s/^'[^']*' \([^ ]*\) [0-9]* SHA256:\([0-9a-f]*\)$/\1 \2/p")
  if [ ${#missing[@]} -eq 0 ]; then
    (cd "$into" && dpkg-source -x ./*.dsc >&2)
  elif [ ${#missing[@]} -eq 1 ] && [[ ${missing[0]} == *.debian.tar.* ]] && compgen -G "$into/*.orig.tar.*" >/dev/null; then
    say "$src $version: Debian's changes (${missing[0]}) are not to be had; building the upstream sources" >&2
    (cd "$into" && tar -xf ./*.orig.tar.* && rm -f ./*.orig.tar.*)
  else
    die "apt-get source $src=$version failed, and $given lacks (with Debian's checksum) ${missing[*]}"
  fi
}

# The stamp of a library in the prefix: its source version and the configure options it was built with.
# A different stamp means a rebuild.
stamp_of() { cat "$cache/stamps/$1" 2>/dev/null || true; }

# The toolchain file the libraries are configured with: a copy kept in the cache, since a build there
# outlives the checkout that started it (CMake keeps the first toolchain path of a build folder).
library_toolchain() {
  local copy=$cache/mingw-w64-x86_64.cmake
  mkdir -p "$cache"
  cmp -s "$toolchain" "$copy" || cp "$toolchain" "$copy"
  echo "$copy"
}

# cmake_library NAME SOURCE-PACKAGE BINARY-PACKAGE [CMAKE-OPTIONS...]: configures, builds and installs a
# CMake project from Debian's sources into the prefix, unless the prefix already holds that build.
cmake_library() {
  local name=$1 src=$2 binary=$3
  shift 3
  local version wanted
  version=$(source_version "$binary")
  wanted="$src $version $*"
  if [ "$(stamp_of "$name")" = "$wanted" ]; then
    return 0
  fi
  [ "$only_look" = 1 ] && return 1
  local dir build log started
  dir=$(fetch_source "$src" "$version") || exit 1
  build=$cache/build/$name
  log=$cache/build/$name.log
  started=$(date +%s)
  say "building $name $version for Windows (log: $log)"
  # A build that was cut short (Qt's takes hours on a busy machine) goes on where it stopped when it
  # was started with the same sources and options.
  if [ "$(cat "$build/.wanted" 2>/dev/null)" != "$wanted" ]; then
    rm -rf "$build"
    mkdir -p "$build"
    echo "$wanted" >"$build/.wanted"
    : >"$log"
  fi
  mkdir -p "$cache/stamps"
  {
    quietly cmake -S "$dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$(library_toolchain)" -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DCMAKE_PREFIX_PATH="$prefix" -DHEATPILOT_WINDOWS_PREFIX="$prefix" "$@" &&
      quietly cmake --build "$build" -j "$jobs" &&
      cmake --install "$build"
  } >>"$log" 2>&1 || die "building $name failed; the end of $log:
$(tail -n 30 "$log")"
  echo "$wanted" >"$cache/stamps/$name"
  say "$name built in $(( ($(date +%s) - started) / 60 )) min"
}

# SQLite has no CMake build: its one-file amalgamation is made from Debian's sources with the build
# machine's tools (tclsh), then compiled for Windows into a static library the programs link in.
sqlite_library() {
  local version wanted
  version=$(source_version libsqlite3-dev)
  wanted="sqlite3 $version amalgamation static"
  if [ "$(stamp_of sqlite3)" = "$wanted" ]; then
    return 0
  fi
  [ "$only_look" = 1 ] && return 1
  local dir build log
  dir=$(fetch_source sqlite3 "$version") || exit 1
  build=$cache/build/sqlite3
  log=$cache/build/sqlite3.log
  say "building sqlite3 $version for Windows (log: $log)"
  rm -rf "$build"
  mkdir -p "$build" "$prefix/lib" "$prefix/include" "$cache/stamps"
  {
    (cd "$build" && quietly "$dir/configure" --disable-tcl && quietly make sqlite3.c) &&
      quietly $triplet-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
        -c "$build/sqlite3.c" -o "$build/sqlite3.obj" &&
      $triplet-ar rcs "$prefix/lib/libsqlite3.a" "$build/sqlite3.obj" &&
      cp "$build/sqlite3.h" "$dir/src/sqlite3ext.h" "$prefix/include/"
  } >"$log" 2>&1 || die "building sqlite3 failed; the end of $log:
$(tail -n 30 "$log")"
  echo "$wanted" >"$cache/stamps/sqlite3"
}

qt_options=(
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
)

# Qt Charts is built against this qtbase: a new qtbase (its stamp) builds it again. Answers 1 at the first
# library that is not in the cache as wanted when only_look is 1.
build_libraries() {
  # Debian's qtbase sources lack the Windows tablet headers (wintab); Windows Qt wants OpenGL on.
  cmake_library qtbase qt6-base qt6-base-dev "${qt_options[@]}" \
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=ON || return 1
  cmake_library qtcharts qt6-charts qt6-charts-dev "${qt_options[@]}" \
    "-DHEATPILOT_QTBASE=$(stamp_of qtbase | md5sum | cut -c1-12)" || return 1
  cmake_library libxlsxwriter libxlsxwriter libxlsxwriter-dev -DBUILD_SHARED_LIBS=ON -DUSE_SYSTEM_MINIZIP=OFF \
    || return 1
  cmake_library googletest googletest libgtest-dev -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF || return 1
  sqlite_library || return 1
}

# --- Main ------------------------------------------------------------------------------------------

if [ "$if_cached" = 1 ] && ! (only_look=1 build_libraries) 2>/dev/null; then
  say "no Windows Qt and libraries in $cache: the Windows build and its Wine checks are skipped" \
    "(scripts/windows.sh builds them, once)"
  exit 0
fi
install_packages
ensure_source_entry
build_libraries
[ "$libraries_only" = 1 ] && exit 0

# --- HeatPilot for Windows ---------------------------------------------------------------------------

build=$out/build
windows_cmake=(
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" -DHEATPILOT_WINDOWS_PREFIX="$prefix"
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine
)
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=""
started=$(date +%s)
say "building HeatPilot for Windows in $build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHEATPILOT_WERROR=ON -DHEATPILOT_BENCH=OFF \
  "${windows_cmake[@]}" >/dev/null
quietly cmake --build "$build" -j "$jobs"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
say "HeatPilot $version built in $(( ($(date +%s) - started) / 60 )) min"

# --- The package ------------------------------------------------------------------------------------

package=HeatPilot-$version-win64
stage=$out/stage/$package
# Where the DLLs the programs need are found: the Windows Qt and libraries, then mingw's runtime.
dll_folders=("$prefix/bin" "$prefix/lib" /usr/lib/gcc/$triplet/12-posix /usr/$triplet/lib /usr/$triplet/bin)

# The DLLs FILE imports, recursively, that come from dll_folders (Windows' own are left out).
dll_closure() {
  local pending=("$@") seen=" " file dll folder
  while [ ${#pending[@]} -gt 0 ]; do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    while read -r dll; do
      [[ $seen == *" ${dll,,} "* ]] && continue
      seen+="${dll,,} "
      for folder in "${dll_folders[@]}"; do
        if [ -f "$folder/$dll" ]; then
          echo "$folder/$dll"
          pending+=("$folder/$dll")
          break
        fi
      done
    done < <($triplet-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
  done
}

pack() {
  rm -rf "$out/stage"
  cmake --install "$build" --prefix "$stage" >/dev/null
  local qt_plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll)
  local plugin
  for plugin in "${qt_plugins[@]}"; do
    mkdir -p "$stage/$(dirname "$plugin")"
    cp "$prefix/plugins/$plugin" "$stage/$plugin"
  done
  local programs=("$stage"/*.exe "$stage"/*.dll)
  dll_closure "${programs[@]}" "${qt_plugins[@]/#/$stage/}" | sort -u | while read -r dll; do
    [ -f "$stage/$(basename "$dll")" ] || cp "$dll" "$stage/"
  done
  # Qt finds its plugins and translations beside the program (not in the prefix it was built for).
  printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$stage/qt.conf"
  mkdir -p "$stage/translations"
  cp /usr/share/qt6/translations/qtbase_ru.qm "$stage/translations/"
  $triplet-strip --strip-unneeded "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll

  rm -f "$out/$package.zip"
  (cd "$out/stage" && zip -qr -9 -X "$out/$package.zip" "$package")
  say "packed $out/$package.zip ($(du -h "$out/$package.zip" | cut -f1))"
  quietly makensis -V2 -INPUTCHARSET UTF8 "-DVERSION=$version" "-DSOURCE=$stage" "-DICON=$here/app/data/heatpilot.ico" \
    "-DOUTFILE=$out/$package-setup.exe" "$here/scripts/windows-installer.nsi"
  say "installer $out/$package-setup.exe"
}
pack

# --- Tried under Wine -------------------------------------------------------------------------------

# Windows paths of Linux folders, for WINEPATH (Wine shows the Linux root as drive Z:).
windows_path() { local path; for path in "$@"; do printf 'Z:%s;' "${path//\//\\}"; done; }

export WINEPREFIX=$out/wine WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer dialogs in a fresh prefix: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

check_failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    say "under Wine: $what: yes"
  else
    say "under Wine: $what: NO"
    check_failed=1
  fi
}

# heatpilot-cli.exe reads a loop's state from the simulator on PORT (COM1, or a gateway's address).
cli_reads_state() {
  local port=${1:-COM1} output
  output=$(cd "$stage" && timeout 120 wine heatpilot-cli.exe --port "$port" state --loop 1 --format json 2>&1) || {
    echo "$output" >&2
    return 1
  }
  echo "$output" | head -n 5
  grep -q '{' <<<"$output"
}

# A free TCP port on the loopback address, as the system hands one out.
free_loopback_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# heatpilot-cli.exe reads the simulator through Debian's ser2net on loopback (Winsock under Wine), with
# the gateway raw (tcp) or speaking RFC 2217 (telnet(rfc2217),tcp).
cli_reads_state_through_gateway() {
  local scheme=$1 accepter=$2 port folder result=1
  port=$(free_loopback_port)
  folder=$(mktemp -d)
  printf 'connection: &gateway\n  accepter: %s,127.0.0.1,%s\n  connector: serialdev,%s,115200n81,local\n' \
    "$accepter" "$port" "$gateway_line" >"$folder/ser2net.yaml"
  ser2net -n -d -c "$folder/ser2net.yaml" >"$folder/ser2net.log" 2>&1 &
  local gateway_pid=$!
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  cli_reads_state "$scheme://127.0.0.1:$port" && result=0
  kill "$gateway_pid" 2>/dev/null || true
  wait "$gateway_pid" 2>/dev/null || true
  [ "$result" = 0 ] || cat "$folder/ser2net.log" >&2
  rm -rf "$folder"
  return $result
}

# HeatPilot.exe opens its window on COM1 (the caption names the controller and the port) and the page
# "Общие" reads the controller: its button "Читать", the eighth stop of the tab chain from the first
# field, pressed by the keyboard brings the page's first request (the holidays) to the simulator.
read_general_keys=(Tab Tab Tab Tab Tab Tab Tab space)
general_read_command=CMD_HOLIDAY_RD
window_reads_general() {
  printf '[General]\r\nCOM port=1\r\n' >"$stage/HeatPilot.INI"
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    (cd "$1" && exec wine HeatPilot.exe) & program=$!
    for _ in $(seq 120); do
      title=$(xwininfo -root -tree 2>/dev/null | grep -o "\"[^\"]*КМ-3040[^\"]*COM1[^\"]*\"" | head -n1)
      [ -n "$title" ] && break
      sleep 1
    done
    echo "window: ${title:-none}"
    [ -n "$title" ] || { kill $program; exit 1; }
    sleep 2
    window=$(xdotool search --name "КМ-3040" | head -n1)
    xdotool windowfocus --sync "$window" key --delay 200 "${@:4}"
    for _ in $(seq 30); do
      grep -q "$2" "$3" && break
      sleep 1
    done
    xdotool windowfocus --sync "$window" key alt+F4
    for _ in $(seq 30); do kill -0 $program 2>/dev/null || break; sleep 1; done
    kill $program 2>/dev/null
    grep -q "$2" "$3"' _ "$stage" "$general_read_command" "$sim_log" "${read_general_keys[@]}"
}

core_tests_pass() {
  WINEPATH=$(windows_path "$build/app" "${dll_folders[@]}") \
    ctest --test-dir "$build" --output-on-failure --timeout 300 -j 1 >"$out/core-tests.log" 2>&1
  local result=$?
  tail -n 3 "$out/core-tests.log"
  return $result
}

try_under_wine() {
  say "trying the programs under Wine (prefix $WINEPREFIX)"
  [ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1
  # Wine's COM1 is the simulator's link. Wine maps its ports when it starts, and maps serial devices it
  # finds (/dev/ttyS0...) to COM1 and up: a link made in dosdevices by hand does not survive that, the
  # port set in Wine's registry does.
  local com1=$out/com1
  wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$com1" /f >/dev/null
  wineserver -w
  # The simulator is a Linux program: its own build, from the same sources, with Linux's libraries.
  local linux=$out/linux
  env -u PKG_CONFIG_LIBDIR -u PKG_CONFIG_PATH cmake -S "$here" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHEATPILOT_TESTS=OFF \
    -DHEATPILOT_BENCH=OFF >/dev/null
  quietly cmake --build "$linux" --target km3040-sim >/dev/null
  sim_log=$out/simulator.log
  "$linux/sim/km3040-sim" --pty-link "$com1" --verbose 2>"$sim_log" &
  sim_pid=$!
  # A second controller behind the gateway checks.
  gateway_line=$out/gateway-line
  "$linux/sim/km3040-sim" --pty-link "$gateway_line" 2>"$out/gateway-simulator.log" &
  gateway_sim_pid=$!
  trap 'kill "$sim_pid" "$gateway_sim_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -L "$com1" ] && [ -L "$gateway_line" ] && break; sleep 0.1; done

  check "heatpilot-cli.exe reads the state of loop 1 on COM1" cli_reads_state
  check "heatpilot-cli.exe reads it through ser2net, tcp://" cli_reads_state_through_gateway tcp tcp
  check "heatpilot-cli.exe reads it through ser2net, rfc2217://" \
    cli_reads_state_through_gateway rfc2217 "telnet(rfc2217),tcp"
  check "HeatPilot.exe shows its window and reads «Общие» on COM1" window_reads_general
  check "the core tests pass, the network ports' among them (log: $out/core-tests.log)" core_tests_pass
  kill "$sim_pid" "$gateway_sim_pid" 2>/dev/null || true
  return $check_failed
}

if [ "$check" = 1 ]; then
  try_under_wine
fi
