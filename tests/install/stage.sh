#!/usr/bin/env bash
# stage.sh BUILD_DIR STAGE: installs the build tree into STAGE, emptied first.
set -euo pipefail
rm -rf "$2"
cmake --install "$1" --prefix "$2" >/dev/null
echo "staged into $2"
