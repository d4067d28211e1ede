#!/usr/bin/env bash
# Runs the end-to-end tests in the real window, on a display of their own (Xvfb).
#   tests/e2e/run-e2e.sh <build folder> [pytest arguments]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
export TWINSIFT_AUTOMATION_PROGRAM="$build/tervolin-twinsift-automation"
export TWINSIFT_E2E_SCREENSHOTS="${TWINSIFT_E2E_SCREENSHOTS:-$build/e2e-screenshots}"
# Debian's Python, where python3-selenium and python3-pytest live, whatever python3 is first on PATH.
exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
  /usr/bin/python3 -m pytest -p no:cacheprovider --confcutdir="$here" --rootdir="$here" -W ignore::DeprecationWarning -q "$here" "$@"
