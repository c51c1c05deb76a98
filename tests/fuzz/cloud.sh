# Sourced after fuzz.sh by the targets that read cloud answers: the cloud clients' sources with a
# build-settings stub. fuzz_cloud_flags sets the include flags; fuzz_cloud_compile compiles the
# clients; fuzz_cloud_libs are their link libraries.
gen="$out/gen"
mkdir -p "$gen"
moc=/usr/lib/qt6/libexec/moc
"$moc" "$src/platform/cloud/include/cloud/auth.h" -o "$gen/moc_auth.cpp"
"$moc" "$src/platform/cloud/include/cloud/firestore.h" -o "$gen/moc_firestore.cpp"
cat > "$gen/build_config.h" <<'H'
#pragma once
#include <string>
namespace build_config {
inline constexpr const char* kCloudApiKey = "";
inline constexpr const char* kCloudProjectId = "fuzz";
inline constexpr const char* kCloudAppId = "";
inline constexpr const char* kCloudMessagingSenderId = "";
inline constexpr const char* kCloudAuthDomain = "";
inline constexpr const char* kCloudStorageBucket = "";
inline constexpr const char* kAuthBaseUrl = "http://127.0.0.1:9";
inline constexpr const char* kTokenBaseUrl = "http://127.0.0.1:9";
inline constexpr const char* kFirestoreBaseUrl = "http://127.0.0.1:9";
inline std::string serviceOverride(const char*) { return {}; }
}
H
fuzz_cloud_flags=($(pkg-config --cflags Qt6Core Qt6Network Qt6Concurrent libsecret-1) -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro
                  -I/usr/include/qt6keychain -I"$src/platform/cloud/include" -I"$src/platform/cloud/src"
                  -I"$src/engine/include" -I"$gen")
fuzz_cloud_libs=(-lQt6Concurrent -lQt6Network -lQt6Core -lQCoro6Network -lQCoro6Core -lqt6keychain -ldl)

fuzz_cloud_compile() {
  fuzz_compile "$src/platform/cloud/src/value.cpp"
  # clang 14 cannot build coroutines with the undefined-behaviour sanitizer; those files get the rest.
  local f
  for f in "$src"/platform/cloud/src/*.cpp "$src/engine/src/task.cpp" "$gen/moc_auth.cpp" "$gen/moc_firestore.cpp"; do
    [ "$(basename "$f")" = value.cpp ] || fuzz_compile "$f" fuzzer,address
  done
}
