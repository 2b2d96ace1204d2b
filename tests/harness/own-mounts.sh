#!/bin/sh
# Runs a test program where its tests may mount folders (mountSpace in
# launcher.mjs). Root mounts as it is; a user who is not root runs it as root
# in a user and mount namespace of its own, whose mounts go with it however
# it ends. Where no such namespace can be had, it runs as it is and the tests
# that need a mount skip.
if [ "$(id -u)" -ne 0 ] && unshare --user --map-root-user --mount true 2>/dev/null; then
  exec unshare --user --map-root-user --mount "$@"
fi
exec "$@"
