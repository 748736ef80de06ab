#!/usr/bin/env bash
# Installs the Debian packages that building and running need; with --tests also those that
# only the tests use (GoogleTest, Node.js for the page-script tests, Chromium for the browser
# walk, Xvfb for the pictures of real windows, the Liberation fonts that stand in for the
# Windows fonts of the setup's dialogs, so that pictures look the same on every machine, the
# sqlite3 tool that reads the archive database as any SQLite program would); with
# --fuzz also clang and its libFuzzer and sanitizer runtimes (fuzz/run). The sanitize preset
# (./run-tests --sanitize) needs nothing more: g++ brings GCC's AddressSanitizer and UBSan
# runtimes (libasan8, liblsan0, libubsan1). As root it runs apt-get; otherwise it names what is
# missing and stops.
set -euo pipefail

PACKAGES=(
    cmake ninja-build g++ binutils pkg-config git
    libsqlcipher-dev sqlcipher libssl-dev libasio-dev libcrypt-dev
    qt6-base-dev qt6-multimedia-dev libcurl4-openssl-dev libarchive-dev zlib1g-dev libjpeg-dev
    libgtest-dev libgmock-dev
)
if [ "${1:-}" = "--tests" ]; then
    PACKAGES+=(nodejs chromium xvfb xauth fonts-liberation sqlite3)
fi
if [ "${1:-}" = "--fuzz" ]; then
    PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
else
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
