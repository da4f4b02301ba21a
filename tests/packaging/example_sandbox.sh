#!/usr/bin/env bash
# Runs inside `unshare --mount`: makes the view of the machine that the
# examples run in, then runs $SCRATCH/blocks.sh there.
#   $SCRATCH/stage  a staged hand install (DESTDIR, prefix /usr/local)
#   DLT_DIR         the private dlt-daemon's FIFO directory, DLT_PORT its port
#   SANITIZED       1 when the build is sanitized (compilers then add the runtime)
# /etc, /var, /root, /home and /usr/local become copy-on-write (the staged
# install laid over /usr/local), /tmp an empty tmpfs; the scratch and DLT
# directories stay reachable as /mnt/s and /mnt/dlt.
set -eu
mount -t tmpfs sandbox /mnt
mkdir /mnt/s /mnt/dlt /mnt/bin
mount --bind "$SCRATCH" /mnt/s
mount --bind "$DLT_DIR" /mnt/dlt
for d in etc var root home usr/local; do
  mkdir -p "/mnt/up/$d" "/mnt/work/$d"
  lower="/$d"
  if [ "$d" = usr/local ]; then lower="/mnt/s/stage/usr/local:/usr/local"; fi
  mount -t overlay overlay -o "lowerdir=$lower,upperdir=/mnt/up/$d,workdir=/mnt/work/$d" "/$d"
done
mount -t tmpfs tmp /tmp
chmod 1777 /tmp
ldconfig   # as `cmake --install` does for /usr/local

# The reader's dlt-daemon listens on the default port; this one elsewhere.
printf '#!/bin/sh\nexec %s -p %s "$@"\n' "$(command -v dlt-receive)" "$DLT_PORT" >/mnt/bin/dlt-receive
if [ "$SANITIZED" = 1 ]; then
  printf '#!/bin/sh\nexec %s -fsanitize=address,undefined "$@"\n' "$(command -v cc)" >/mnt/bin/cc
fi
chmod 755 /mnt/bin/*

export PATH=/mnt/bin:/usr/local/bin:/usr/local/sbin:/usr/bin:/usr/sbin:/bin:/sbin
export HOME=/root DLT_PIPE_DIR=/mnt/dlt
mkdir -p /tmp/examples
cd /tmp/examples
bash /mnt/s/blocks.sh
