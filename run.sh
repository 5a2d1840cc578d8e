#!/usr/bin/env bash
# Installs what the window needs when it is missing, builds the window alone (no test runner:
# test.sh builds that) and starts it. Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh" window
BUILD_TARGET=tesselon "$root/scripts/build.sh" -DTESSELON_TESTS=OFF
exec "$root/build/app/tesselon" "$@"
