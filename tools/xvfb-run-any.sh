#!/usr/bin/env bash
# xvfb-run whose search for a free display number starts at a random number
# rather than at the lowest. Runs started together (ctest -j) would otherwise
# all try the same first free number; xvfb-run does not always recover from
# losing that race, and its command then reached another run's display and
# was refused ("Authorization required", "no display available").
# Usage: xvfb-run-any.sh [xvfb-run options...] COMMAND [ARGS...]
set -euo pipefail
# -n before -a: -a searches from the number given before it.
exec xvfb-run -n "$(shuf -i 1000-50000 -n 1)" -a "$@"
