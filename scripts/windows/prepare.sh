#!/usr/bin/env bash
# Prepares the Windows lane on a Debian machine, as root, idempotently: the mingw-w64 cross
# compiler, Wine and Xvfb, NSIS for the installer, osslsigncode for signing, and the dependencies
# cross-built for Windows from Debian's own source packages. Each built dependency is cached
# outside the repository in a folder keyed by its version and by its recipe (its build function
# here and the toolchain file), so only the first run on a machine pays for it.
#
# Prints nothing on standard output but the dependency prefixes, one per line, for the build to use.
#   QUILLAMORE_WINDOWS_CACHE  where the built dependencies live (default /var/cache/quillamore-windows)
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cache=${QUILLAMORE_WINDOWS_CACHE:-/var/cache/quillamore-windows}
jobs=$(nproc)

log() { echo "windows lane: $*" >&2; }

packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64 xvfb xauth x11-apps nsis osslsigncode openssl fonts-dejavu-core
  cmake ninja-build make python3 dpkg-dev flatbuffers-compiler
  icu-devtools googletest libcurl4-openssl-dev libflatbuffers-dev
)
"$root/scripts/install_deps.sh" "${packages[@]}" >&2

installed_version() { dpkg-query -W -f='${Version}' "$1"; }

# Source packages come from the archive apt already uses: its deb822 entries also list deb-src.
enable_sources() {
  local changed=0 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    if grep -q '^Types: deb$' "$file"; then
      sed -i 's/^Types: deb$/Types: deb deb-src/' "$file"
      changed=1
    fi
  done
  if [ "$changed" = 1 ] || ! apt-get source --print-uris curl >/dev/null 2>&1; then
    "$root/scripts/apt_get.sh" update >&2
  fi
}

# fetch_source PACKAGE VERSION DIR: unpacks Debian's source of that exact version into DIR.
fetch_source() {
  local work
  work=$(mktemp -d)
  (cd "$work" && apt-get source -q "$1=$2" >&2)
  mv "$work"/"$1"-*/ "$3"
  rm -rf "$work"
}

# The cache folder of a dependency: its name, its version and a digest of its recipe.
cache_folder() {
  local name=$1 version=$2 builder=$3 recipe
  recipe=$({ declare -f "$builder" cmake_cross fetch_source; cat "$toolchain"; } |
    sha256sum | cut -c1-12)
  echo "$cache/$name-${version//[^A-Za-z0-9.+-]/_}-$recipe"
}

# cached NAME VERSION BUILDER: runs BUILDER PREFIX WORK VERSION unless that dependency's cache
# folder is complete, and adds the folder to `prefixes`.
prefixes=()
cached() {
  local prefix
  prefix=$(cache_folder "$1" "$2" "$3")
  if [ ! -f "$prefix/.complete" ]; then
    log "building $1 $2 (cached afterwards in $prefix)"
    rm -rf "$prefix" "$prefix.work"
    mkdir -p "$prefix.work"
    "$3" "$prefix" "$prefix.work" "$2"
    rm -rf "$prefix.work"
    touch "$prefix/.complete"
  fi
  prefixes+=("$prefix")
}

cmake_cross() {
  local source=$1 build=$2 prefix=$3
  shift 3
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >&2
  cmake --build "$build" -j "$jobs" >&2
  cmake --install "$build" >&2
}

build_curl() {
  local prefix=$1 work=$2 version=$3
  fetch_source curl "$version" "$work/src"
  # Schannel is the only TLS library; no certificate path of this machine is baked in.
  cmake_cross "$work/src" "$work/build" "$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DBUILD_CURL_EXE=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON -DZLIB_USE_STATIC_LIBS=ON \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON \
    -DENABLE_UNICODE=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_DISABLE_LDAP=ON \
    -DENABLE_MANUAL=OFF
}

build_flatbuffers() {
  local prefix=$1 work=$2 version=$3
  fetch_source flatbuffers "$version" "$work/src"
  # Code generation uses this machine's flatc; only the library is cross-built.
  cmake_cross "$work/src" "$work/build" "$prefix" \
    -DFLATBUFFERS_BUILD_TESTS=OFF -DFLATBUFFERS_BUILD_FLATC=OFF -DFLATBUFFERS_BUILD_FLATHASH=OFF \
    -DFLATBUFFERS_BUILD_SHAREDLIB=OFF
}

build_googletest() {
  local prefix=$1 work=$2
  cmake_cross /usr/src/googletest "$work/build" "$prefix" -DBUILD_GMOCK=ON
}

# ICU is linked statically rather than taken from the system's icu.dll: icu.dll exists only from
# Windows 10 1903 on and its data version follows the system, while a static ICU carrying the one
# table the program reads behaves the same on every Windows the program runs on, and under Wine,
# which has none.
build_icu() {
  local prefix=$1 work=$2 version=$3
  fetch_source icu "$version" "$work/src"
  local upstream=${version%%-*}
  # The native tools of Debian's icu-devtools (the same version) stand in for a native ICU build.
  local tools=$work/native
  mkdir -p "$tools/bin" "$tools/lib" "$tools/config"
  local tool
  for tool in $(dpkg -L icu-devtools | grep -E '/s?bin/'); do ln -sf "$tool" "$tools/bin/"; done
  printf 'CROSS_ICU_VERSION=%s\nTOOLEXEEXT=\nTOOLBINDIR=$(cross_buildroot)/bin\nTOOLLIBDIR=$(cross_buildroot)/lib\nINVOKE=\nPKGDATA_INVOKE=\n' \
    "$upstream" >"$tools/config/icucross.mk"
  : >"$tools/config/icucross.inc"
  # The data keeps only what the program asks ICU for: the Windows time-zone table
  # (ucal_getTimeZoneIDForWindowsID reads windowsZones.res alone; u_errorName needs no data).
  local data
  data=$(ls "$work/src/source/data/in/"icudt*l.dat)
  icupkg -l "$data" | grep -vxF windowsZones.res >"$work/dropped.txt"
  icupkg -r "$work/dropped.txt" "$data" >&2
  mkdir -p "$work/build"
  (cd "$work/build" &&
    "$work/src/source/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
      --with-cross-build="$tools" --enable-static --disable-shared --with-data-packaging=static \
      --disable-tools --disable-tests --disable-samples --disable-extras --disable-layoutex \
      --disable-icuio CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
      CPPFLAGS=-DU_STATIC_IMPLEMENTATION >&2 &&
    make -j "$jobs" >&2 && mkdir -p "$prefix/bin" && make install >&2)
  # The install leaves the stub data library as lib/libsicudt.a and puts the real one, named
  # without the "lib" prefix, beside the programs: the real one takes the stub's place.
  cp "$work/build/lib/sicudt.a" "$prefix/lib/libsicudt.a"
  rm -f "$prefix/bin/sicudt.a"
}

curl_version=$(installed_version libcurl4-openssl-dev)
flatbuffers_version=$(installed_version libflatbuffers-dev)
icu_version=$(installed_version icu-devtools)
gtest_version=$(installed_version googletest)
for dependency in "curl $curl_version build_curl" "flatbuffers $flatbuffers_version build_flatbuffers" \
  "icu $icu_version build_icu"; do
  # shellcheck disable=SC2086
  if [ ! -f "$(cache_folder $dependency)/.complete" ]; then
    enable_sources
    break
  fi
done

cached googletest "$gtest_version" build_googletest
cached flatbuffers "$flatbuffers_version" build_flatbuffers
cached curl "$curl_version" build_curl
cached icu "$icu_version" build_icu
printf '%s\n' "${prefixes[@]}"
