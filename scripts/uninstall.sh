#!/usr/bin/env bash
# Removes what `make install PREFIX=...` put under PREFIX: the files the
# build's install step writes (found by installing into a scratch folder),
# and the folders that are left empty by it, up to PREFIX.
#
#   scripts/uninstall.sh BUILD_DIR PREFIX
set -euo pipefail

build=${1:?usage: uninstall.sh BUILD_DIR PREFIX}
prefix=${2:?usage: uninstall.sh BUILD_DIR PREFIX}
cmake=${CMAKE:-cmake}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$cmake" --install "$build" --prefix "$scratch" > /dev/null
cd "$scratch"
find . -type f -o -type l | sed 's|^\./||' | sort | while IFS= read -r file; do
    target="$prefix/$file"
    if [ -e "$target" ] || [ -L "$target" ]; then
        rm -f "$target"
        echo "removed $target"
    fi
    # The folders above it, while they are empty and below PREFIX.
    dir=$(dirname "$file")
    while [ "$dir" != "." ] && rmdir "$prefix/$dir" 2> /dev/null; do
        dir=$(dirname "$dir")
    done
done
