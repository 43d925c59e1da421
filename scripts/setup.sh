#!/usr/bin/env bash
# Installs, with apt-get, whatever the build needs and the machine lacks (Debian 12).
set -euo pipefail

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "error: need root or sudo to install packages" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
updated=0
apt_update() {
  [ "$updated" -eq 1 ] && return
  "${sudo_cmd[@]}" apt-get update -qq
  updated=1
}

# Wine's 32-bit part, which runs the 32-bit Windows builds, comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  updated=0
fi

# Debian builds no Windows libsndfile: the win32 preset cross-builds it from Debian's source
# package, so the source index must be known.
src_list=/etc/apt/sources.list.d/se-sdk-source.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo_cmd[@]}" tee "$src_list" >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/se-sdk-source.list >/dev/null
  fi
  updated=0
  apt_update
fi

needed=(g++ cmake googletest g++-multilib libcli11-dev nlohmann-json3-dev pkg-config
        mingw-w64 wine wine32:i386 dpkg-dev libsndfile1-dev libsndfile1-dev:i386
        libbenchmark-dev libbenchmark-dev:i386 valgrind clang-14 libclang-rt-14-dev libfuzzer-14-dev
        lv2-dev sordi lilv-utils lv2file jalv jackd2 swh-lv2 ccache)
missing=()
for package in "${needed[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
apt_update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
