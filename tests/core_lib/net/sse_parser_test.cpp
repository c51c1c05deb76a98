/*
 * Checks how server-sent event text is cut into events, and that a parser with a size limit gives
 * up for good once it is passed. The parser keeps unfinished input between feeds, so the tests
 * hand it the same stream in many piece sizes and compare the data fields that come out. An event
 * appears only after its closing blank line.
 */
#include "net/sse_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using core::net::SseEvent;
using core::net::SseParser;

namespace {

// The caller owns the parser so that it can ask for failed() and error() afterwards, or feed it
// again. The piece size must be above zero for the loop to advance.
std::vector<SseEvent> parseInPieces(const std::string& stream, std::size_t pieceSize, SseParser& parser) {
  std::vector<SseEvent> out;
  for (std::size_t i = 0; i < stream.size(); i += pieceSize)
    parser.feed(std::string_view(stream).substr(i, pieceSize), out);
  return out;
}

std::vector<std::string> datas(const std::vector<SseEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.data);
  return out;
}

}  // namespace

// Every way of splitting the bytes must give the same events, whatever the line endings.
TEST(SseParser, SameEventsForEverySplitAndLineEnding) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> expected;
  };
  // Where the rows differ subtly: two data lines join with a line feed into "a\nb", one space
  // after the colon is dropped and a second is kept, and an empty data field gives an event while
  // a missing one does not.
  const std::vector<Case> cases = {
      {"lf", "data: one\n\ndata: two\n\n", {"one", "two"}},
      {"crlf", "data: one\r\n\r\ndata: two\r\n\r\n", {"one", "two"}},
      {"cr", "data: one\r\rdata: two\r\r", {"one", "two"}},
      {"multi-line data", "data: a\ndata: b\n\n", {"a\nb"}},
      {"comments and unknown fields", ": keep-alive\nretry: 10\nfoo: bar\ndata: x\n\n", {"x"}},
      {"no space after colon", "data:tight\n\n", {"tight"}},
      {"only first space stripped", "data:  two spaces\n\n", {" two spaces"}},
      {"bom",
       "\xEF\xBB\xBF"
       "data: after bom\n\n",
       {"after bom"}},
      {"event without data is dropped", "event: ping\n\ndata: real\n\n", {"real"}},
      {"empty data still dispatches", "data:\n\n", {""}},
      {"utf-8 split across reads", "data: caf\xC3\xA9 \xE2\x82\xAC\n\n", {"caf\xC3\xA9 \xE2\x82\xAC"}},
      {"unterminated event is held", "data: one\n\ndata: partial", {"one"}},
  };
  for (const auto& c : cases) {
    // For "data:\n\n", which is 7 bytes, this runs sizes 1 to 7, the last being the whole stream
    // at once.
    for (std::size_t piece = 1; piece <= c.stream.size(); ++piece) {
      // A new parser each time, since the held partial event of one run would leak into the next.
      SseParser parser;
      EXPECT_EQ(datas(parseInPieces(c.stream, piece, parser)), c.expected) << c.name << " in pieces of " << piece;
      EXPECT_FALSE(parser.failed()) << c.name;
    }
  }
}

TEST(SseParser, KeepsEventTypeAndId) {
  SseParser parser;
  std::vector<SseEvent> out;
  parser.feed("event: error\nid: 7\ndata: boom\n\n", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].type, "error");
  EXPECT_EQ(out[0].id, "7");
  EXPECT_EQ(out[0].data, "boom");
}

TEST(SseParser, OversizeEventOrLineFailsInsteadOfGrowing) {
  for (const std::string& stream : {"data: " + std::string(5000, 'x') + "\n\n",  // one long line
                                    std::string(5000, 'y'),                      // a line that never ends
                                    [] {
                                      std::string s;
                                      // Each line is 38 bytes, far below the 1024 limit, but 200
                                      // of them without a blank line make one event of 7600 bytes.
                                      // The limit must therefore cover the event as a whole as
                                      // well as single lines.
                                      for (int i = 0; i < 200; ++i) s += "data: 0123456789012345678901234567890\n";
                                      return s;
                                    }()}) {
    SseParser parser(1024);
    // Receives only the feed made after the failure; what came before is returned by parseInPieces
    // and dropped.
    std::vector<SseEvent> out;
    parseInPieces(stream, 100, parser);
    EXPECT_TRUE(parser.failed());
    EXPECT_NE(parser.error().find("larger than the limit"), std::string::npos);
    parser.feed("data: later\n\n", out);
    EXPECT_TRUE(out.empty()) << "a failed parser takes nothing more";
  }
}
