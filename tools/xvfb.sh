# Sourced by the scripts: starts a private Xvfb when no display is set and stops it on exit.
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 130); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
      VESK_XVFB_PID=$!
      trap 'kill "$VESK_XVFB_PID" 2>/dev/null || true' EXIT
      for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
      done
      export DISPLAY=":$n"
      break
    fi
  done
fi
