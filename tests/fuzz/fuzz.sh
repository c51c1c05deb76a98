# Sourced by each fuzz target's run script as: . fuzz.sh NAME SOURCE_DIR BUILD_DIR
# Builds the target with clang and libFuzzer into BUILD_DIR/fuzz/NAME and runs it for
# ${FUZZ_SECONDS:-30} seconds; new inputs go to the build tree, the committed seeds are only read.
#   fuzz_flags=(...)          include and define flags of the target
#   fuzz_compile FILE [SAN]   compiles in the background (SAN defaults to fuzzer,address,undefined)
#   fuzz_link LINK_ARGS...    waits for the compiles and links the target
#   fuzz_run SEEDS ARGS...    runs it over the scratch corpus and SEEDS

fuzz_name=$1
src=$2
out=$3/fuzz/$1
mkdir -p "$out/obj" "$out/corpus"
unset DISPLAY
fuzz_flags=()
fuzz_objects=()
fuzz_cxx=(clang++)
command -v ccache >/dev/null && fuzz_cxx=(ccache clang++)
fuzz_jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

fuzz_compile() {
  local o
  o="$out/obj/$(echo "${1#"$src"/}" | tr / _).o"
  rm -f "$o"
  fuzz_objects+=("$o")
  while [ "$(jobs -rp | wc -l)" -ge "$fuzz_jobs" ]; do wait -n || true; done
  "${fuzz_cxx[@]}" -std=c++20 -O1 -g -fPIC -fsanitize="${2:-fuzzer,address,undefined}" -fno-sanitize-recover=all \
    "${fuzz_flags[@]}" -c "$1" -o "$o" &
}

fuzz_link() {
  while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || true; done
  local o
  for o in "${fuzz_objects[@]}"; do
    [ -s "$o" ] || { echo "fuzz $fuzz_name: build failed at $o"; exit 1; }
  done
  clang++ -fsanitize=fuzzer,address,undefined "${fuzz_objects[@]}" "$@" -o "$out/fuzz_$fuzz_name"
}

fuzz_run() {
  local seeds=$1
  shift
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$out/fuzz_$fuzz_name" -max_total_time="${FUZZ_SECONDS:-30}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/" "$@" "$out/corpus" "$seeds"
}
