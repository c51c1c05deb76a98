// Unwrapping the native core's chunk streams: payloads, error texts, empty items, ends and cancels.
#include "core/core_stream.h"

#include <gtest/gtest.h>

#include "test_loop.h"

using testing_support::waitUntil;

namespace {

// Holds what one listener has received. An error is recognised by its text, so ended() would miss
// an error whose message is empty.
template <typename T>
struct Collected {
  QList<T> items;
  QString error;
  bool done = false;
  bool ended() const { return done || !error.isEmpty(); }
};

// Listens to a stream and records the outcome. The callbacks share ownership of the record, so it
// stays valid however long the stream runs. Without keep the subscription is detached and
// listening goes on after the return; with keep the caller owns it and can cancel.
template <typename T>
std::shared_ptr<Collected<T>> collect(engine::Stream<T> s, engine::Subscription* keep = nullptr) {
  auto c = std::make_shared<Collected<T>>();
  auto sub = s.listen([c](T v) { c->items << v; },
                      [c](std::exception_ptr e) {
                        // The prefix marks errors raised as CoreStreamException, so a test can
                        // tell them from errors that came through the input stream with their own
                        // text.
                        try {
                          std::rethrow_exception(e);
                        } catch (const answers::CoreStreamException& ex) {
                          c->error = "CoreStreamException: " + ex.message();
                        } catch (const std::exception& ex) {
                          c->error = QString::fromUtf8(ex.what());
                        }
                      },
                      [c] { c->done = true; });
  if (keep)
    *keep = std::move(sub);
  else
    sub.detach();
  return c;
}

// Plays the native side of a stream and notes when its listener has let go. The cancel handler
// captures this, so a Source must stay where it was built for as long as the stream is in use.
template <typename Chunk>
struct Source {
  engine::StreamController<Chunk> controller;
  bool cancelled = false;
  Source() {
    controller.setOnCancel([this] { cancelled = true; });
  }
};

TEST(CoreStream, ValueItemsFailOnErrorTextOrEmptyItem) {
  struct Case {
    const char* name;
    QList<native::ValueChunk> chunks;
    QList<double> emitted;
    QString error;
  } cases[] = {
      {"zero is a value", {{0.0, std::nullopt}, {0.5, std::nullopt}}, {0.0, 0.5}, ""},
      {"error text wins over a payload",
       {{1.0, std::nullopt}, {2.0, "device gone"}, {3.0, std::nullopt}},
       {1.0},
       "CoreStreamException: device gone"},
      {"neither payload nor error",
       {{std::nullopt, std::nullopt}, {4.0, std::nullopt}},
       {},
       "CoreStreamException: Core stream emitted an empty event."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source<native::ValueChunk> source;
    auto got = collect(answers::unwrapCore(source.controller.stream()));
    for (const auto& chunk : c.chunks) source.controller.add(chunk);
    // Closed only where no error is expected. In the other rows the error alone has to end the
    // output, and the cancel checked below then comes from the unwrapping and not from a close.
    if (c.error.isEmpty()) source.controller.close();
    ASSERT_TRUE(waitUntil([&] { return got->ended(); }));
    EXPECT_EQ(got->items, c.emitted);
    EXPECT_EQ(got->error, c.error);
    // A failed output lets go of the native stream.
    if (!c.error.isEmpty()) {
      EXPECT_TRUE(waitUntil([&] { return source.cancelled; }));
    }
  }
}

TEST(CoreStream, TurnsAndSessionEndsCarryTheirPayload) {
  Source<native::AudioTurnChunk> turns;
  auto gotTurns = collect(answers::unwrapCore(turns.controller.stream()));
  turns.controller.add({native::AudioTurn{"Candidate", "hello", true}, std::nullopt});
  // An item with neither turn nor error fails the stream, but the turn delivered before it is
  // kept.
  turns.controller.add({std::nullopt, std::nullopt});
  ASSERT_TRUE(waitUntil([&] { return gotTurns->ended(); }));
  ASSERT_EQ(gotTurns->items.size(), 1);
  EXPECT_EQ(gotTurns->items[0].text, "hello");
  EXPECT_EQ(gotTurns->error, "CoreStreamException: Core stream emitted an empty event.");

  Source<native::SessionEndChunk> ends;
  auto gotEnds = collect(answers::unwrapCore(ends.controller.stream()));
  ends.controller.add({native::SessionEndReason::transcriptionLost, std::nullopt});
  ends.controller.close();
  ASSERT_TRUE(waitUntil([&] { return gotEnds->ended(); }));
  EXPECT_EQ(gotEnds->items, QList<native::SessionEndReason>{native::SessionEndReason::transcriptionLost});
  EXPECT_TRUE(gotEnds->done);
}

// An empty chat text is a harmless piece and is skipped, unlike an empty item in the streams
// above. An error of the input stream itself keeps its own type and text and gets no
// CoreStreamException prefix.
TEST(CoreStream, ChatSkipsEmptyPiecesAndPassesInputErrorsUnchanged) {
  Source<native::ChatChunk> source;
  auto got = collect(answers::unwrapCore(source.controller.stream()));
  source.controller.add({"Hel", std::nullopt});
  source.controller.add({"", std::nullopt});
  source.controller.add({"lo", std::nullopt});
  source.controller.addError(native::CoreException("relay closed"));
  ASSERT_TRUE(waitUntil([&] { return got->ended(); }));
  EXPECT_EQ(got->items, QStringList({"Hel", "lo"}));
  EXPECT_EQ(got->error, "CoreException(relay closed)");

  Source<native::ChatChunk> failing;
  auto gotFailing = collect(answers::unwrapCore(failing.controller.stream()));
  failing.controller.add({"kept", std::nullopt});
  // Text and error in one chunk: the error wins and the text is dropped, so only "kept" comes out.
  failing.controller.add({"dropped", QString("rate limited")});
  failing.controller.add({"never", std::nullopt});
  ASSERT_TRUE(waitUntil([&] { return gotFailing->ended(); }));
  EXPECT_EQ(gotFailing->items, QStringList({"kept"}));
  EXPECT_EQ(gotFailing->error, "CoreStreamException: rate limited");
}

TEST(CoreStream, CancellingTheListenerCancelsTheNativeStream) {
  Source<native::ChatChunk> source;
  engine::Subscription sub;
  auto got = collect(answers::unwrapCore(source.controller.stream()), &sub);
  source.controller.add({"one", std::nullopt});
  ASSERT_TRUE(waitUntil([&] { return got->items.size() == 1; }));
  sub.cancel();
  EXPECT_TRUE(waitUntil([&] { return source.cancelled; }));
  source.controller.add({"two", std::nullopt});
  // Gives a wrongly delivered "two" time to arrive; without the wait the count below would prove
  // nothing.
  testing_support::spin(20);
  EXPECT_EQ(got->items.size(), 1);

  // Cancelling from inside the listener's own callback is just as safe.
  Source<native::ChatChunk> second;
  auto out = answers::unwrapCore(second.controller.stream());
  // The callback needs the subscription that listen() has yet to return, so it goes through this
  // shared holder, filled before the first item is added. The callback's own copy keeps the object
  // alive while it cancels itself.
  auto holder = std::make_shared<engine::Subscription>();
  int seen = 0;
  *holder = out.listen([&, holder](QString) {
    ++seen;
    holder->cancel();
  });
  second.controller.add({"a", std::nullopt});
  second.controller.add({"b", std::nullopt});
  EXPECT_TRUE(waitUntil([&] { return second.cancelled; }));
  // Both items were added, but the cancel during "a" must hold back "b".
  EXPECT_EQ(seen, 1);
}

}  // namespace
