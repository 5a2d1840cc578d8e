#!/usr/bin/env bash
# Installs what is missing, builds Tesselon and starts its window. Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$root/build/app/tesselon" "$@"
