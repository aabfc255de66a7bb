#!/usr/bin/env bash
# Installs the Debian packages that building and testing need (only those missing),
# then configures and builds into build/ (STOWLINE_BUILD_DIR). Extra arguments go to the
# CMake configure step, for example -DSTOWLINE_SANITIZE=ON; --packages-only stops after
# the packages. --program-only installs only what building and running the programs
# needs and builds the programs without the tests (the demo).
set -euo pipefail
cd "$(dirname "$0")/.."

program_only=
if [[ ${1:-} == --program-only ]]; then
  program_only=1
  shift
fi

# Building and running the programs.
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-websockets-dev libxkbcommon-dev
  libcurl4-openssl-dev libarchive-dev libburn-dev libisofs-dev libisoburn-dev
  zlib1g-dev     # the archiver's parallel deflate
  libdeflate-dev # the archiver's whole-entry deflate and inflate, and its CRC-32
  libarchive-tools # bsdtar: the demo lists the archive it made
)
# Testing, and the checks that run before any build.
test_packages=(
  libgtest-dev
  # test peers and tools
  python3-pyftpdlib python3-openssl python3-aiosmtpd vsftpd xorriso
  openssl curl zip unzip clang-format
  xvfb xdotool x11-utils x11-apps imagemagick dbus dbus-daemon python3-dbusmock
  chromium python3-prometheus-client
  prometheus # promtool tests the shipped alert rules and checks the live /metrics
  pigz       # the archiver's benchmark peer
  shellcheck # CI checks the scripts before it builds
)
# scripts/test-package.sh validates the package's desktop entry.
test_packages+=(desktop-file-utils)
# The fault-injection tests kill the programs at chosen system calls.
test_packages+=(strace)
# A real FTP server with upload checks (mod_digest: HASH, XSHA256, XMD5) for the delivery
# tests; the tests start it unprivileged on loopback, never as a service. Debian's
# proftpd-core conflicts with vsftpd (both are "ftp-server"), so it is unpacked into
# $proftpd_root below rather than installed; these are the libraries it needs.
test_packages+=(libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3 libidn2-0)
proftpd_root=/opt/stowline-peers/proftpd
# The rclone delivery runs Debian's rclone when a preset uses it; its tests use it as
# client and as server (serve webdav/sftp). The S3 tests need moto, which comes with the
# machine image's Python (pip), not from Debian.
test_packages+=(rclone)
if [[ -z $program_only ]]; then
  packages+=("${test_packages[@]}")
fi

# Callers may ask for more (scripts/fuzz.sh: the clang toolchain).
read -r -a extra_packages <<<"${STOWLINE_EXTRA_PACKAGES:-}"
packages+=("${extra_packages[@]}")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Test peers such as vsftpd must not come up as system services while installing:
  # the tests start their own instances on loopback.
  policy=/usr/sbin/policy-rc.d
  added_policy=
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy" && added_policy=1
  fi
  apt-get install -y -qq "${missing[@]}" >/dev/null
  if [[ -n $added_policy ]]; then rm -f "$policy"; fi
fi

if [[ -z $program_only && ! -x $proftpd_root/usr/sbin/proftpd ]]; then
  echo "Unpacking proftpd-core into $proftpd_root"
  download=$(mktemp -d)
  chmod 755 "$download" # apt fetches as its own user
  (cd "$download" && apt-get download -qq proftpd-core 2>/dev/null)
  mkdir -p "$proftpd_root"
  dpkg-deb -x "$download"/proftpd-core_*.deb "$proftpd_root"
  rm -rf "$download"
fi

if [[ ${1:-} == --packages-only ]]; then
  exit 0
fi

build_dir=${STOWLINE_BUILD_DIR:-build}
if [[ -n $program_only ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DSTOWLINE_WERROR=ON -DSTOWLINE_TESTS=OFF "$@" >/dev/null
  cmake --build "$build_dir" --target stowline stowarc swlpreset stowline_manual \
    stowline_skins_folder
else
  cmake -S . -B "$build_dir" -G Ninja -DSTOWLINE_WERROR=ON -DSTOWLINE_TESTS=ON "$@" >/dev/null
  cmake --build "$build_dir"
fi
