#!/usr/bin/env bash
# Runs a command with a private X display: the existing one when DISPLAY is
# set, otherwise a headless Xvfb started here and ended by its process id.
# The display accepts any local client, so the unprivileged Wine user can use it.
set -eu
if [ -n "${DISPLAY:-}" ] && [ -z "${MORVI_FORCE_XVFB:-}" ]; then exec "$@"; fi
for n in $(seq 90 140); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
done
Xvfb ":$n" -ac -nolisten tcp -screen 0 1280x1024x24 -dpi 96 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
export DISPLAY=":$n"
set +e
"$@"
rc=$?
exit $rc
