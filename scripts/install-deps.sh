#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and only those that are missing.
# `install-deps.sh cli` installs only what the Linux kovalde-cli needs.
set -euo pipefail

cli_packages=(cmake ninja-build g++ libxxhash-dev zlib1g-dev)
packages=(
    "${cli_packages[@]}" clang libclang-rt-14-dev googletest libbenchmark-dev binutils
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64
    libz-mingw-w64-dev
    wine wine64 xvfb x11-utils fonts-wine fonts-ipafont-gothic fonts-liberation imagemagick
    srecord time zip unzip man-db clang-format g++-i686-linux-gnu qemu-user-static
    python3-intelhex gcc-arm-none-eabi binutils-arm-none-eabi binutils-avr
    binutils-riscv64-unknown-elf
)
if [ "${1:-}" = cli ]; then
    packages=("${cli_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

command="apt-get update && apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo sh -c '$command'" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
