#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR: the evaluation report's reader under libFuzzer.
set -euo pipefail
. "$(dirname "$0")/../fuzz.sh" evaluation_report "$@"
fuzz_flags=($(pkg-config --cflags Qt6Core) -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro -I"$src/app/src"
            -I"$src/engine/include" -I"$src/platform/objectdb/include" -I"$src/platform/cloud/include"
            -ffunction-sections -fdata-sections)
fuzz_compile "$src/tests/fuzz/evaluation_report/fuzz_evaluation_report.cpp"
fuzz_compile "$src/app/src/evaluation.cpp"
fuzz_compile "$src/app/src/core/ordered_json.cpp"
fuzz_compile "$src/app/src/model/enums.cpp"
# Only the report's reader is reached; the payload writer's model code is left out of the link.
fuzz_link -Wl,--gc-sections $(pkg-config --libs Qt6Core)
fuzz_run "$src/tests/fuzz/evaluation_report/seeds" -max_len=8192
