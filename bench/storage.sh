# Where a benchmark that talks to Firebird keeps its files: its company folders (DBF/CDX), its
# embedded databases and, for the TCP measures, the server's databases. Sourced by the run
# scripts of export, import and server, after tools/firebird-server and fb_server_start.
# shellcheck shell=bash
#
#   bench_storage "$@"
#     sets BENCH_ARGS to the arguments with --shm taken out and --folder DIR added when they name
#     none, points ZELVO_TEST_FB_DIR at a memory-backed folder with --shm, and prints where
#     everything goes and on what kind of file system.
#   bench_storage_cleanup   removes what bench_storage made (call it from the EXIT trap)
#
# On the disk by default, where a user keeps a company folder and a server its databases: the
# temporary folder (TMPDIR, else /tmp) when it is on a disk, else bench-data in the build folder.
# In memory (/dev/shm) only when asked, with --shm or ZELVO_BENCH_SHM=1: the disk's forced writes
# then cost almost nothing, which shows the program's own work but not what a user waits for.

BENCH_SHM_SERVER_DIR=

# The kind of file system holding a folder ("tmpfs", "ext2/ext3", ...).
bench_fs_type() { stat -f -c %T "$1" 2>/dev/null || echo unknown; }

bench_in_memory() { case "$(bench_fs_type "$1")" in tmpfs | ramfs) return 0 ;; esac; return 1; }

bench_storage() {
  local shm=${ZELVO_BENCH_SHM:-0} arg folder="" named=0
  BENCH_ARGS=()
  for arg in "$@"; do
    case "$arg" in
      --shm) shm=1 ;;
      *) BENCH_ARGS+=("$arg") ;;
    esac
    [ "$arg" = --folder ] && named=1
  done
  if [ "$shm" = 1 ] && [ ! -d /dev/shm ]; then
    echo "bench: --shm asked for, but this system has no /dev/shm" >&2
    return 1
  fi
  if [ "$named" = 0 ]; then
    if [ "$shm" = 1 ]; then
      folder=/dev/shm
    else
      folder=${TMPDIR:-/tmp}
      if bench_in_memory "$folder"; then
        folder="$PWD/${BUILD:-build}/bench-data"
        mkdir -p "$folder"
      fi
    fi
    BENCH_ARGS+=(--folder "$folder")
  else
    local i
    for ((i = 0; i + 1 < ${#BENCH_ARGS[@]}; i++)); do
      [ "${BENCH_ARGS[i]}" = --folder ] && folder=${BENCH_ARGS[i + 1]}
    done
  fi
  echo "company folders and embedded databases: $folder ($(bench_fs_type "$folder"))"

  if [ -n "${ZELVO_TEST_FB_DIR:-}" ]; then
    if [ "$shm" = 1 ]; then
      # The server runs as user firebird: the folder is made over to it.
      BENCH_SHM_SERVER_DIR=$(mktemp -d /dev/shm/zelvo-fb-databases.XXXXXX)
      chmod 755 "$BENCH_SHM_SERVER_DIR"
      _fb_sudo chown firebird:firebird "$BENCH_SHM_SERVER_DIR"
      export ZELVO_TEST_FB_DIR=$BENCH_SHM_SERVER_DIR
    fi
    echo "server databases (TCP): $ZELVO_TEST_FB_DIR ($(bench_fs_type "$ZELVO_TEST_FB_DIR"))"
    if [ "$shm" != 1 ] && bench_in_memory "$ZELVO_TEST_FB_DIR"; then
      echo "note: the server's databases are in memory here: its run folder is under /tmp" >&2
    fi
  fi
}

bench_storage_cleanup() {
  if [ -n "$BENCH_SHM_SERVER_DIR" ] && [ -d "$BENCH_SHM_SERVER_DIR" ]; then
    _fb_sudo rm -rf "$BENCH_SHM_SERVER_DIR"
  fi
}
