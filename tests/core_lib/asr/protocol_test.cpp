/*
 * Checks how each speech provider's messages are translated into one common set of events, and how
 * the connection request is built. Parsing is fed literal messages and requests are only
 * constructed, so no network is involved. A protocol object can keep state between messages, so a
 * conversation has to go through one object in order.
 */
#include "asr/protocol.h"

#include <gtest/gtest.h>

using namespace core::asr;
using T = Event::Type;

namespace {
// One protocol object handles the whole list, because tokens from an earlier message can belong to
// a turn that ends in a later one. Events are flattened in order, so a message may add none or
// several.
std::vector<std::pair<T, std::string>> feed(Provider p, const std::vector<const char*>& messages) {
  auto proto = makeProtocol(p);
  std::vector<std::pair<T, std::string>> out;
  for (const char* m : messages)
    for (const Event& e : proto->parse(m)) out.emplace_back(e.type, e.text);
  return out;
}
}  // namespace

TEST(SpeechProtocols, ResultsBecomeInterimAndFinalTurns) {
  struct Case {
    Provider provider;
    std::vector<const char*> messages;
    std::vector<std::pair<T, std::string>> expected;
  };
  // For Soniox, "How" is final and " are" a guess, giving the interim "How are"; the next message
  // confirms " are", adds " you" and ends the turn as "How are you". Its last message has no end
  // marker, but finishing flushes "Next" as final. A Deepgram result with empty text adds nothing.
  // AssemblyAI sends a finished turn twice, and only the formatted copy becomes final, so the line
  // is not repeated.
  const std::vector<Case> cases = {
      {Provider::deepgram,
       {R"({"type":"Results","is_final":false,"channel":{"alternatives":[{"transcript":"how would"}]}})",
        R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":"how would you scale"}]}})",
        R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":""}]}})",
        R"({"type":"Metadata","request_id":"x"})"},
       {{T::interim, "how would"}, {T::final_, "how would you scale"}}},
      // Final tokens accumulate until the end-of-turn marker; non-final ones are only a guess.
      {Provider::soniox,
       {R"({"tokens":[{"text":"How","is_final":true},{"text":" are","is_final":false}]})",
        R"({"tokens":[{"text":" are","is_final":true},{"text":" you","is_final":true},{"text":"<end>","is_final":true}]})",
        R"({"tokens":[{"text":"Next","is_final":true}],"finished":true})"},
       {{T::interim, "How are"},
        {T::final_, "How are you"},
        {T::interim, "Next"},
        {T::final_, "Next"},
        {T::finished, ""}}},
      {Provider::assemblyAi,
       {R"({"type":"Begin","id":"a"})",
        R"({"type":"Turn","transcript":"tell me","end_of_turn":false,"turn_is_formatted":false})",
        R"({"type":"Turn","transcript":"tell me about it","end_of_turn":true,"turn_is_formatted":false})",
        R"({"type":"Turn","transcript":"Tell me about it.","end_of_turn":true,"turn_is_formatted":true})",
        R"({"type":"Termination"})"},
       {{T::interim, "tell me"}, {T::final_, "Tell me about it."}, {T::finished, ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(feed(c.provider, c.messages), c.expected) << int(c.provider);
}

TEST(SpeechProtocols, UnreadableAndErrorMessagesAreErrors) {
  for (Provider p : {Provider::deepgram, Provider::soniox, Provider::assemblyAi}) {
    auto out = feed(p, {"\x01not json{"});
    // Unreadable input must give exactly one error event rather than an exception or silence.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, T::error);
  }
  auto proto = makeProtocol(Provider::soniox);
  auto events = proto->parse(R"({"error_code":401,"error_message":"Invalid API key."})");
  ASSERT_EQ(events.size(), 1u);
  // A rejected key is marked fatal, as opposed to an error that a retry might cure.
  EXPECT_TRUE(events[0].fatal);
  EXPECT_EQ(events[0].text, "Invalid API key.");

  // An error whose text is empty or not a text is still shown with words.
  const std::pair<Provider, const char*> blank[] = {
      {Provider::deepgram, R"({"type":"Error","description":"","err_msg":" "})"},
      {Provider::soniox, R"({"error_code":500,"error_message":""})"},
      {Provider::assemblyAi, R"({"type":"x","error":""})"},
      {Provider::assemblyAi, R"({"error":{"code":3}})"},
  };
  // Blank text, a single space and an object in place of a string all fall back to the same
  // general wording, so the user never sees an empty error.
  for (const auto& [p, message] : blank) {
    SCOPED_TRACE(message);
    const auto got = makeProtocol(p)->parse(message);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, T::error);
    EXPECT_EQ(got[0].text, "Speech service error");
  }
}

TEST(SpeechProtocols, RequestsCarryKeyAndAudioFormat) {
  // The same settings are reused for both providers, and the key must end up in a header each
  // time: after "Token" for Deepgram and after "Bearer" for Soniox.
  StreamConfig cfg{Provider::deepgram, "k1", std::string("de"), 16000};
  auto dg = makeProtocol(Provider::deepgram)->request(QUrl("ws://127.0.0.1:1/v1/listen"), cfg);
  EXPECT_EQ(dg.rawHeader("Authorization"), "Token k1");
  EXPECT_TRUE(dg.url().query().contains("encoding=linear16"));
  EXPECT_TRUE(dg.url().query().contains("language=de"));
  cfg.provider = Provider::soniox;
  auto so = makeProtocol(Provider::soniox);
  EXPECT_EQ(so->request(QUrl("ws://127.0.0.1:1/"), cfg).rawHeader("Authorization"), "Bearer k1");
  // Soniox takes the audio format in its first message, while Deepgram takes it in the URL query.
  const QByteArray start = so->openingMessages(cfg).at(0);
  EXPECT_TRUE(start.contains(R"("audio_format":"pcm_s16le")"));
  EXPECT_FALSE(start.contains("k1")) << "the key travels with the connection, not in the start request";
  // The end of the audio is signalled to Soniox by an empty binary message.
  EXPECT_TRUE(so->endWithEmptyBinary());
}
