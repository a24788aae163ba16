#!/usr/bin/env bash
# Prints the text extraction figures of about seventy real documents (PDF and
# Word files from Debian documentation packages, French, Japanese, Chinese,
# Arabic and Persian ones among them) in the web view of the real program,
# beside pdftotext and pandoc, with words split or glued per script, the
# time beside PDF.js alone in the same page, and what the program's own search
# finds of pdftotext's words typed as a person types them (Greek in capitals,
# Arabic and Persian with ordinary letters, Persian with the zero-width
# non-joiner, French with ' for ’ and oe for œ, accented words as they are),
# and the spaces put inside words after an accent drawn apart. The packages are
# downloaded and unpacked into a cache folder outside the repository
# (ZORVIK_CORPUS_CACHE, by default ~/.cache/zorvik-corpus); the list of
# packages and files is in bench/corpus_bench.py.
# Usage: bench/corpus-bench.sh [BUILD_DIR]   (needs root or sudo for apt-get the first time)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
# The anchors (pdftotext with its CJK character maps, pandoc) and python-docx
# for the Word files written from the French Debian reference.
missing=()
for p in poppler-utils poppler-data pandoc python3-docx; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
export ZORVIK_CORPUS_CACHE="${ZORVIK_CORPUS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorvik-corpus}"
mkdir -p "$ZORVIK_CORPUS_CACHE"
ninja -C "$build" zorvik-test-shell >/dev/null
export ZORVIK_BUILD_DIR="$build" ZORVIK_TEST_SHELL="$build/tests/e2e/zorvik-test-shell"
export NO_AT_BRIDGE=1 GTK_A11Y=none GTK_USE_PORTAL=0
xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
  dbus-run-session -- python3 -u "$here/bench/corpus_bench.py" 2>/dev/null |
  grep -v -E '^(GNOME_KEYRING_CONTROL|SpiRegistry daemon)'
exit "${PIPESTATUS[0]}"
