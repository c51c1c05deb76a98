// The native core's side of every record and enumeration that crosses the bridge, in wire order,
// generated from interface.def. Plain aggregates: core::AudioTurn{speaker, text, isFinal}.
//
//   AsrSource{model, key, voiceFilter, voiceModelPath, voiceProfile, language}
//   AsrCredential{provider, key, extra}        AsrSessionCredentials{sessionId, mic, system}
//   AsrStreamCredential{provider, key, sessionId}   ProxySession{token, expiresAt}
//   AudioDevice{id, name, isDefault}   AudioTurn{speaker, text, isFinal}   AudioTurnChunk{turn, error}
//   ValueChunk{value, error}   SessionEndChunk{reason, error}   ChatChunk{delta, error}
//   RemoteEventChunk{action, image, error}   RemoteAudioStatus{received, dropped, level}
//   RemoteControl{id, label, group, isToggle}   UpdateInfo{version, notes, url, sizeBytes, required}
//   ResumePreview{image, pageCount, droppedPoints}   RenderedResume{pageCount, droppedPoints}
//   TailoredResumeResult{draftJson}   SessionExportBlock{label, text}
//   SessionExportNode{speaker, text, images}   MonitorMetrics{x, y, width, height, dpi}
//   Diagram records and enumerations: those of core::diagram (diagram/layout_types.h).
// Strings are UTF-8 std::string, bytes core::Bytes, optional fields std::optional.
#pragma once

#include "diagram/layout_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core {

using Bytes = std::vector<std::uint8_t>;

#define VT_CORE_TYPE_STRING std::string
#define VT_CORE_TYPE_BOOL bool
#define VT_CORE_TYPE_I32 std::int32_t
#define VT_CORE_TYPE_U32 std::uint32_t
#define VT_CORE_TYPE_I64 std::int64_t
#define VT_CORE_TYPE_U64 std::uint64_t
#define VT_CORE_TYPE_F64 double
#define VT_CORE_TYPE_BYTES ::core::Bytes
#define VT_CORE_TYPE_F32LIST std::vector<float>
#define VT_CORE_TYPE_LIST(t) std::vector<VT_CORE_TYPE_##t>
#define VT_CORE_TYPE_OPT(t) std::optional<VT_CORE_TYPE_##t>
#define VT_CORE_TYPE_REC(t) t
#define VT_CORE_TYPE_ENUM(t) t

#define VT_VALUE(value, index) value = index,
#define VT_FIELD(name, type) VT_CORE_TYPE_##type name{};
#define VT_ENUM(name, ...) enum class name : std::int32_t { __VA_ARGS__ };
#define VT_ENUM_D(name, ...) using diagram::name;
#define VT_RECORD(name, ...)                                  \
  struct name {                                               \
    __VA_ARGS__ bool operator==(const name&) const = default; \
  };
#define VT_RECORD_D(name, ...) using diagram::name;
#include "bridge/interface.def"
#undef VT_VALUE
#undef VT_FIELD

}  // namespace core
