#!/bin/sh
# Runs a command on a file system of the given kind, mounted for the run and
# unmounted after; the command finds the mounted directories, one per
# station and separated by ":", in LABDESK_STATIONS:
#
#   mounted.sh exfat|sshfs|tmpfs|full-tmpfs|xfs|btrfs COMMAND [ARGS...]
#
#   exfat       a USB stick: an exFAT image on a loop device, through FUSE
#   xfs, btrfs  the disks of Linux file servers: an image on a loop device
#   sshfs       a directory shared by two stations: two sshfs mounts of one
#               directory, served by an sshd of our own on 127.0.0.1
#   tmpfs       memory, which can exchange names as ext4 does
#   full-tmpfs  a disk of 64 KiB, filled
#
# Exits 77 with the reason when mounting is refused here: not root, no loop
# device, no /dev/fuse, or the kernel says no.
set -u
kind=$1
shift

skip() {
  echo "skipped: $*"
  exit 77
}
need() {  # need COMMAND PACKAGE
  command -v "$1" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin:/sbin command -v "$1" >/dev/null 2>&1 ||
    { echo "$1 is missing: install $2 (tools/install-deps does)"; exit 1; }
}
PATH=$PATH:/usr/sbin:/sbin

[ "$(id -u)" = 0 ] || skip "mounting needs root"
work=$(mktemp -d /tmp/labdesk-mounted-XXXXXX)
mounts=""
loop=""
sshd_pid=""
cleanup() {
  for m in $mounts; do
    fusermount3 -u "$m" 2>/dev/null || umount "$m" 2>/dev/null || umount -l "$m"
  done
  [ -n "$loop" ] && losetup -d "$loop"
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mount_or_skip() {  # mount_or_skip MOUNTPOINT COMMAND...
  point=$1
  shift
  mkdir -p "$point"
  "$@" 2>"$work/mount.err" || skip "mounting refused: $(cat "$work/mount.err")"
  mounts="$point $mounts"
}

case $kind in
  exfat)
    need mkfs.exfat exfatprogs
    need mount.exfat-fuse exfat-fuse
    [ -c /dev/fuse ] || skip "no /dev/fuse"
    truncate -s 256M "$work/stick.img"
    mkfs.exfat "$work/stick.img" >/dev/null || exit 1
    loop=$(losetup -f --show "$work/stick.img" 2>"$work/loop.err") ||
      skip "no loop device: $(cat "$work/loop.err")"
    mount_or_skip "$work/stick" mount.exfat-fuse "$loop" "$work/stick"
    # exFAT has no index of names: each one is looked for from the start.
    LABDESK_STATIONS=$work/stick LABDESK_RACE_RECORDS=1000 "$@"
    ;;
  sshfs)
    need sshfs sshfs
    need sshd openssh-server
    need ssh-keygen openssh-client
    [ -c /dev/fuse ] || skip "no /dev/fuse"
    ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || exit 1
    ssh-keygen -q -t ed25519 -N '' -f "$work/user_key" || exit 1
    cp "$work/user_key.pub" "$work/authorized_keys"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
Subsystem sftp internal-sftp
CONFIG
    mkdir -p /run/sshd
    "$(command -v sshd)" -D -f "$work/sshd_config" -E "$work/sshd.log" &
    sshd_pid=$!
    mkdir -p "$work/share"
    options="IdentityFile=$work/user_key,port=$port,StrictHostKeyChecking=no"
    options="$options,UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR"
    for try in 1 2 3 4 5 6 7 8 9 10; do
      ssh -q -o "IdentityFile=$work/user_key" -o "Port=$port" -o StrictHostKeyChecking=no \
        -o UserKnownHostsFile=/dev/null -o BatchMode=yes "$(id -un)@127.0.0.1" true && break
      sleep 0.3
    done
    for station in one two; do
      mount_or_skip "$work/$station" sshfs -o "$options" \
        "$(id -un)@127.0.0.1:$work/share" "$work/$station"
    done
    LABDESK_STATIONS=$work/one:$work/two LABDESK_BACKING=$work/share "$@"
    ;;
  xfs | btrfs)
    need "mkfs.$kind" "$([ "$kind" = xfs ] && echo xfsprogs || echo btrfs-progs)"
    # Each tool's smallest file system, and some room for the records.
    truncate -s 320M "$work/disk.img"
    "mkfs.$kind" -q "$work/disk.img" >/dev/null 2>"$work/mkfs.err" ||
      { cat "$work/mkfs.err"; exit 1; }
    loop=$(losetup -f --show "$work/disk.img" 2>"$work/loop.err") ||
      skip "no loop device: $(cat "$work/loop.err")"
    mount_or_skip "$work/disk" mount -t "$kind" "$loop" "$work/disk"
    LABDESK_STATIONS=$work/disk "$@"
    ;;
  tmpfs)
    mount_or_skip "$work/memory" mount -t tmpfs -o size=256m tmpfs "$work/memory"
    LABDESK_STATIONS=$work/memory "$@"
    ;;
  full-tmpfs)
    mount_or_skip "$work/small" mount -t tmpfs -o size=64k tmpfs "$work/small"
    LABDESK_STATIONS=$work/small "$@"
    ;;
  *)
    echo "unknown kind: $kind"
    exit 2
    ;;
esac
