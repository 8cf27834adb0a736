#!/usr/bin/env bash
# Builds MARDIKO and runs the whole test suite (the default preset).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default
cmake --build --preset default
ctest --preset default
