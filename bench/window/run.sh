#!/usr/bin/env bash
# The window's frame figures with Mesa's no-op GL driver (GALLIUM_NOOP wraps the
# software driver, so every GL call is made and nothing is drawn), under Xvfb.
#   bench/window/run.sh [BUILD_DIR] [window_bench options]
set -euo pipefail
BUILD=${1:-build}
shift || true
export GALLIUM_NOOP=1
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$BUILD/bin/window_bench" "$@"
