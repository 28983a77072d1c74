#!/bin/sh
# Runs a command on a file system of the given kind, mounted for the run and
# unmounted after; the command finds the mounted directories, one per
# station and separated by ":", in LABDESK_STATIONS:
#
#   mounted.sh exfat|sshfs|smb|tmpfs|full-tmpfs|xfs|btrfs COMMAND [ARGS...]
#   mounted.sh sshfs-uncached COMMAND [ARGS...]
#
#   exfat       a USB stick: an exFAT image on a loop device, through FUSE
#   xfs, btrfs  the disks of Linux file servers: an image on a loop device
#   sshfs       a directory shared by two stations: two sshfs mounts of one
#               directory, served by an sshd of our own on 127.0.0.1
#   smb         a school's file server: a guest share of a Samba server of our
#               own on 127.0.0.1, mounted twice through smbnetfs (FUSE), each
#               station with a configuration of its own
#   tmpfs       memory, which can exchange names as ext4 does
#   full-tmpfs  a disk of 64 KiB, filled
#
# Exits 77 with the reason when mounting is refused here: not root, no loop
# device, no /dev/fuse, or the kernel says no.
set -u
kind=$1
shift
# sshfs-uncached is sshfs mounted so that a station sees another's
# changes at once; plain sshfs keeps its defaults, and the tests then say
# what a station misses (LABDESK_CACHED). smbnetfs needs no options.
uncached=""
case $kind in
  sshfs-uncached)
    kind=sshfs
    uncached=yes
    ;;
  sshfs) export LABDESK_CACHED=1 ;;
esac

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
smbd_pid=""
cleanup() {
  for m in $mounts; do
    fusermount3 -u "$m" 2>/dev/null || fusermount -u "$m" 2>/dev/null ||
      umount "$m" 2>/dev/null || umount -l "$m"
  done
  [ -n "$loop" ] && losetup -d "$loop"
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  [ -n "$smbd_pid" ] && kill "$smbd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mount_or_skip() {  # mount_or_skip MOUNTPOINT COMMAND...
  point=$1
  shift
  mkdir -p "$point"
  "$@" 2>"$work/mount.err" || {
    # An option this test got wrong is its own fault, not the machine's.
    grep -q "unknown option" "$work/mount.err" && { cat "$work/mount.err"; exit 1; }
    skip "mounting refused: $(cat "$work/mount.err")"
  }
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
    # sshfs keeps a directory's names for 20 seconds unless told not to.
    [ -n "$uncached" ] && options="$options,dir_cache=no"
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
  smb)
    need smbd samba
    need smbnetfs smbnetfs
    [ -c /dev/fuse ] || skip "no /dev/fuse"
    mkdir -p "$work/state" "$work/share"
    # A loopback address of this run's own, as smbnetfs knows only port
    # 445 and other runs may be serving at once.
    addr=$(python3 - "$$" <<'PICK'
import socket, sys
for i in range(1000):
    n = (int(sys.argv[1]) + i) % 60000
    a = "127.0.%d.%d" % (n // 250 + 1, n % 250 + 1)
    s = socket.socket()
    try:
        s.bind((a, 445))
        print(a)
        break
    except OSError:
        pass
    finally:
        s.close()
PICK
)
    [ -n "$addr" ] || skip "no loopback address could take port 445"
    # GBK names stay GBK on the server's disk, as on a local one.
    cat >"$work/smb.conf" <<CONFIG
[global]
  interfaces = $addr/8
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  server role = standalone server
  map to guest = Bad User
  guest account = $(id -un)
  unix charset = GBK
  load printers = no
  private dir = $work/state
  lock directory = $work/state
  state directory = $work/state
  cache directory = $work/state
  pid directory = $work/state
  ncalrpc dir = $work/state/ncalrpc
  log file = $work/state/log.%m
  log level = 1
[lab]
  path = $work/share
  guest ok = yes
  guest only = yes
  read only = no
  force user = $(id -un)
CONFIG
    # In a session of its own: smbd signals its whole process group as it
    # stops, which would otherwise be ours.
    setsid "$(command -v smbd)" -F --no-process-group -s "$work/smb.conf" \
      </dev/null >"$work/smbd.log" 2>&1 &
    smbd_pid=$!
    for try in 1 2 3 4 5 6 7 8 9 10; do
      ss -ltn 2>/dev/null | grep -qF "$addr:445 " && break
      sleep 0.3
    done
    ss -ltn 2>/dev/null | grep -qF "$addr:445 " ||
      skip "smbd could not listen on $addr:445: $(tail -n 3 "$work/smbd.log")"
    stations=""
    for station in one two; do
      mkdir -p "$work/$station.home/.smb"
      printf 'auth "%s" "guest" ""\nhost %s visible=true\nsmb_query_browsers false\n' \
        "$addr" "$addr" \
        >"$work/$station.home/.smb/smbnetfs.conf"
      printf '[global]\n  client min protocol = SMB2\n' >"$work/$station.home/.smb/smb.conf"
      chmod 600 "$work/$station.home/.smb/smbnetfs.conf" "$work/$station.home/.smb/smb.conf"
      mount_or_skip "$work/$station" env HOME="$work/$station.home" smbnetfs \
        "$work/$station" -o "config=$work/$station.home/.smb/smbnetfs.conf,local_charset=GBK"
      for try in 1 2 3 4 5 6 7 8 9 10; do
        [ -d "$work/$station/$addr/lab" ] && break
        sleep 0.3
      done
      stations="$stations${stations:+:}$work/$station/$addr/lab"
    done
    # What the stations and the server agreed on, for the log.
    ls "${stations%%:*}" >/dev/null 2>&1
    echo "negotiated: $(smbstatus -s "$work/smb.conf" -b 2>/dev/null |
      grep -o 'SMB[0-9_]*' | sort -u | tr '\n' ' ')"
    # Each file costs round trips through smbnetfs and the server.
    LABDESK_STATIONS=$stations LABDESK_BACKING=$work/share \
      LABDESK_RACE_RECORDS=1000 "$@"
    status=$?
    # A failure here may be the share's: what the server saw, for the log.
    if [ "$status" != 0 ]; then
      echo "--- the server's log, last lines:"
      tail -n 40 "$work"/state/log.* 2>/dev/null
    fi
    exit "$status"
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
