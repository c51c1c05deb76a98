// Incremental parser for server-sent events: bytes go in as they arrive, split anywhere (inside a
// line, between CR and LF, inside a UTF-8 sequence); complete events come out. An event or line
// that grows past the limit fails the parser instead of growing without bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core::net {

struct SseEvent {
  std::string type;  // the "event:" field; empty means "message"
  std::string data;  // "data:" lines joined by line feeds
  std::string id;
};

class SseParser {
 public:
  explicit SseParser(std::size_t maxEventBytes = 1u << 20) : maxEventBytes_(maxEventBytes) {}

  // Appends every event completed by these bytes to out. Does nothing once failed().
  void feed(std::string_view bytes, std::vector<SseEvent>& out);

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  // True while part of a line or an undispatched event is held.
  bool hasPartial() const { return !line_.empty() || !data_.empty() || dataSeen_; }

 private:
  void line(std::string_view text, std::vector<SseEvent>& out);
  void fail(std::string message);

  std::size_t maxEventBytes_;
  std::string line_;
  std::string type_;
  std::string data_;
  std::string id_;
  bool dataSeen_ = false;
  bool skipLf_ = false;  // the previous piece ended with CR; a leading LF belongs to it
  bool started_ = false;
  bool failed_ = false;
  std::string error_;
};

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace core::net
