#!/bin/sh
# Runs a shell script on a real FAT32 (vfat) file system, inside a User-Mode Linux kernel that
# sees the host's files through hostfs (so the script reaches the build's programs).
#
#   tests/uml_vfat.sh WORK SCRIPT
#
# WORK is an existing, empty host folder of the caller's; everything goes there: the FAT32 image,
# the mount point WORK/vfat, the script's output WORK/output. Inside, SCRIPT runs with sh, in WORK,
# with VFAT set to the mount point. The exit status is the script's; 125 when the machine could
# not run it (its console log, WORK/console, tells why). Needs linux.uml (user-mode-linux),
# mkfs.vfat (dosfstools) and insmod (kmod).
set -u

if [ "${1:-}" = --inside ]; then
  # The init process of the machine: the kernel gives it no environment to speak of.
  # (The kernel adds words of its own command line after ours.)
  work=$2 script=$3
  PATH=/usr/sbin:/usr/bin:/sbin:/bin
  export PATH
  mount -t proc proc /proc
  mount -t sysfs sys /sys
  modules=/usr/lib/uml/modules/$(uname -r)/kernel/fs
  for m in nls/nls_cp437 nls/nls_iso8859-1 nls/nls_utf8 fat/fat fat/vfat; do
    insmod "$modules/$m.ko" 2>/dev/null
  done
  status=125
  # utf8: file names as Linux writes them; the rest of the options are vfat's defaults.
  if mount -t vfat -o utf8,shortname=mixed /dev/ubda "$work/vfat" >"$work/output" 2>&1; then
    (cd "$work" && VFAT=$work/vfat TMPDIR=$work HOME=$work sh "$script") \
      >>"$work/output" 2>&1 </dev/null
    status=$?
    umount "$work/vfat" || status=125
  fi
  echo "$status" >"$work/status"
  sync
  echo o >/proc/sysrq-trigger
  poweroff -f
  exit 0
fi

work=$(cd "$1" && pwd) script=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
for tool in linux.uml mkfs.vfat insmod; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing" >"$work/console"; exit 125; }
done
mkdir -p "$work/vfat" "$work/uml"
rm -f "$work/status"
truncate -s "${VFAT_MEGABYTES:-128}M" "$work/vfat.img" && mkfs.vfat -F 32 "$work/vfat.img" \
  >/dev/null 2>&1 || { echo "mkfs.vfat failed" >"$work/console"; exit 125; }
# con=null con0=fd:0,fd:1: no terminals of the machine's own; uml_dir: its control files stay
# in WORK, not in the user's home. The init process gets the words after "--".
timeout 300 linux.uml mem=256M rootfstype=hostfs rootflags=/ rw "ubd0=$work/vfat.img" \
  con=null con0=fd:0,fd:1 "uml_dir=$work/uml" "init=$self" -- --inside "$work" "$script" \
  </dev/null >"$work/console" 2>&1
[ -f "$work/status" ] || exit 125
cat "$work/output"
exit "$(cat "$work/status")"
