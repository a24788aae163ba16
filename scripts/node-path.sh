# Sourced by the project's scripts: puts the project's own Node.js and npm
# (.tools/node, which scripts/install-deps.sh brings when the machine's Node.js
# is missing or too old) first on PATH, so that npm, node and the web build's
# tools all run on it. Without that folder, PATH stays as it is.
zorvik_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node/bin"
if [ -x "$zorvik_node_bin/node" ]; then
  case ":$PATH:" in
    *":$zorvik_node_bin:"*) ;;
    *) PATH="$zorvik_node_bin:$PATH"; export PATH ;;
  esac
fi
unset zorvik_node_bin
