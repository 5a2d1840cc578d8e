# shellcheck shell=bash
# Sourced by the Wine scripts of this folder: finds Wine and gives them a Wine prefix, as
# scripts/windows_tests.sh does (the 64-bit loader, no Mono or Gecko, no debug channels, no
# display), in a Japanese locale (code page 932, as cmd runs on the Japanese Windows that the
# program's texts address) compiled into the script's own folder: nothing of the system's is
# changed, and the system needs no generated ja_JP locale. A prefix that the caller made (WINEPREFIX, a folder that exists) is used as it is;
# otherwise a fresh one is made in a temporary folder and removed at the end. Sets `wine`,
# `work` (a temporary folder of the script's, removed at the end) and the function `wine_path`,
# which gives the Windows path of a Linux one. Exits 77 (skipped) without Wine.

wine_loader="$(command -v wine64 || true)"
[ -n "$wine_loader" ] || { [ -x /usr/lib/wine/wine64 ] && wine_loader=/usr/lib/wine/wine64; } || true
if [ -z "$wine_loader" ] || ! command -v wineserver >/dev/null; then
  echo "$(basename "$0"): skipped: wine64 is missing (scripts/install-deps.sh installs it)"
  exit 77
fi
if ! command -v localedef >/dev/null || [ ! -f /usr/share/i18n/locales/ja_JP ]; then
  echo "$(basename "$0"): skipped: the ja_JP locale's sources are missing (package locales)"
  exit 77
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/tesselon-wine.XXXXXX")"
mkdir -p "$work/locale"
localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" 2>/dev/null || true
if [ ! -d "$work/locale/ja_JP.UTF-8" ]; then
  echo "$(basename "$0"): localedef could not compile the ja_JP.UTF-8 locale" >&2
  rm -rf "$work"
  exit 1
fi
wine="$work/wine"
printf '#!/bin/sh\nLOCPATH="%s" LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 exec "%s" "$@"\n' \
  "$work/locale" "$wine_loader" >"$wine"
chmod +x "$wine"
own_prefix=0
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
  export WINEPREFIX="$work/prefix"
  own_prefix=1
fi
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER="$wine_loader"
unset DISPLAY WAYLAND_DISPLAY
wine_cleanup() {
  if [ "$own_prefix" -eq 1 ]; then
    wineserver -k 2>/dev/null || true  # this prefix's server only
    wineserver -w 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap wine_cleanup EXIT
if [ "$own_prefix" -eq 1 ] && ! "$wine" wineboot -i >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log" >&2
  echo "$(basename "$0"): wineboot could not make the Wine prefix" >&2
  exit 1
fi

# The Windows path of a Linux path: Wine shows the Unix root as drive Z:.
wine_path() { printf 'Z:%s' "$1" | tr / "\\\\"; }
