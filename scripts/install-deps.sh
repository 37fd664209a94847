#!/usr/bin/env bash
# Installs the Debian packages that building and testing Zirpel needs, when
# any is missing. As root it runs apt-get; otherwise it prints the one line
# to run and stops.
set -euo pipefail

# Each package once; `install-deps.sh --list` prints them, one a line.
# libqt6svg6 brings Qt's SVG image plugin, with which the tests draw the
# scalable icon.
packages=(
    build-essential cmake ninja-build pkg-config
    libsdl2-dev qt6-base-dev libqt6svg6 libx11-dev fonts-wine xvfb xauth
    libgtest-dev libgmock-dev libbenchmark-dev clang clang-format libclang-rt-14-dev
    64tass time zlib1g-dev nlohmann-json3-dev
    dbus desktop-file-utils appstream
    libflac-dev flac
)

if [ "${1:-}" = "--list" ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "Zirpel needs these Debian packages: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "    sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
