#!/bin/sh
# without_proc.sh PROGRAM [ARGUMENT...]: runs a test program in a mount namespace of its own
# whose /proc is an empty tmpfs, as a container or chroot without /proc is: the open that looks
# at a handle and opens it through /proc/self/fd finds none there, and looks at the name.
# Needs root for the namespace; otherwise, or where the system gives none, it is skipped (77).
set -eu
program=$1
shift
if [ "$(id -u)" != 0 ]; then
  echo "needs root: a mount namespace (unshare -m)"
  exit 77
fi
if ! unshare -m true 2>/dev/null; then
  echo "no mount namespace on this system"
  exit 77
fi
exec unshare -m sh -c 'mount -t tmpfs none /proc && exec "$@"' without_proc "$program" "$@"
