// The live transcript: merging recognition results per speaker, filtering, and what counts as
// already sent.
#include "model/live_transcript.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace {

constexpr Speaker I = Speaker::interviewer;
constexpr Speaker C = Speaker::candidate;

// One recognition result to apply; changed is what apply() must return for it.
struct Result {
  Speaker speaker;
  QString text;
  bool isFinal;
  bool changed;
};

// A segment expected at the end. finalized false means that the speaker's next result still goes
// into it.
struct Seg {
  Speaker speaker;
  QString text;
  bool finalized;
};

// The results are applied in order to one transcript, and only its final state is compared. open
// lists the speakers whose segment is not yet finalized.
struct MergeCase {
  const char* name;
  QString language;
  std::vector<Result> results;
  std::vector<Seg> segments;
  std::vector<Speaker> open;
};

// A result replaces the text of its speaker's open segment, or starts a new one. So "so", "so tell
// me" and the final " so tell me about " leave one trimmed segment, which keeps its first place
// although the candidate spoke in between. With English, "123" is kept, but "123" followed by
// Cyrillic is dropped: once foreign letters are stripped, digits alone are not enough.
TEST(LiveTranscript, MergesResultsPerSpeakerAndFiltersThem) {
  const MergeCase cases[] = {
      {"interleaved interim and final results",
       "en",
       {{I, "so", false, true},
        {C, "yes", false, true},
        {I, "so tell me", false, true},
        {C, "yes I", true, true},
        {I, " so tell me about ", true, true},
        {C, "next", false, true}},
       {{I, "so tell me about", true}, {C, "yes I", true}, {C, "next", false}},
       {C}},
      {"empty final closes the open segment with its last text",
       "en",
       {{I, "hello", false, true}, {I, "  ", true, true}, {I, "", true, false}, {I, "", false, false}},
       {{I, "hello", true}},
       {}},
      {"non-speech captions are dropped",
       "en",
       {{I, "(laughs)", false, false},
        {I, "[Music]", false, false},
        {I, "[BLANK_AUDIO]", false, false},
        {C, "la \u266A la", false, false},
        {C, "Hello (laughs)", false, true}},
       {{C, "Hello (laughs)", false}},
       {C}},
      {"a non-speech final still closes the open segment",
       "en",
       {{I, "well", false, true}, {I, "[inaudible]", true, true}},
       {{I, "well", true}},
       {}},
      {"foreign script stripped for English",
       "en",
       {{I, "Hello \u041f\u0440\u0438\u0432\u0435\u0442", true, true},
        {I, "\u041f\u0440\u0438\u0432\u0435\u0442", false, false},
        {I, "123 \u041f\u0440\u0438\u0432\u0435\u0442", false, false},
        {C, "123", true, true}},
       {{I, "Hello", true}, {C, "123", true}},
       {}},
      {"Cyrillic kept for Russian",
       "ru",
       {{I, "Hello \u041f\u0440\u0438\u0432\u0435\u0442", true, true},
        {I, "\u041f\u0440\u0438\u0432\u0435\u0442", true, true},
        {I, "123 \u041f\u0440\u0438\u0432\u0435\u0442", true, true}},
       {{I, "Hello \u041f\u0440\u0438\u0432\u0435\u0442", true},
        {I, "\u041f\u0440\u0438\u0432\u0435\u0442", true},
        {I, "123 \u041f\u0440\u0438\u0432\u0435\u0442", true}},
       {}},
      {"auto strips nothing",
       "auto",
       {{I, "Hello \u041f\u0440\u0438\u0432\u0435\u0442 \u3053\u3093\u306b\u3061\u306f", true, true}},
       {{I, "Hello \u041f\u0440\u0438\u0432\u0435\u0442 \u3053\u3093\u306b\u3061\u306f", true}},
       {}},
      {"Chinese strips kana, keeps ideographs",
       "zh",
       {{I, "\u304b\u306a\u6f22\u5b57", true, true}},
       {{I, "\u6f22\u5b57", true}},
       {}},
      {"Japanese keeps both",
       "ja",
       {{I, "\u304b\u306a\u6f22\u5b57", true, true}},
       {{I, "\u304b\u306a\u6f22\u5b57", true}},
       {}},
      {"Korean keeps Hangul, strips ideographs",
       "ko",
       {{I, "\ud55c\uad6d\uc5b4\u6f22\u5b57", true, true}},
       {{I, "\ud55c\uad6d\uc5b4", true}},
       {}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    LiveTranscript t(c.language);
    for (const Result& r : c.results)
      EXPECT_EQ(t.apply(r.speaker, r.text, r.isFinal), r.changed) << r.text.toStdString();
    // Stops the case when the count is wrong, since the loop below indexes both lists.
    ASSERT_EQ(t.segments().size(), c.segments.size());
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_EQ(t.segments()[i].speaker, c.segments[i].speaker) << i;
      EXPECT_EQ(t.segments()[i].text, c.segments[i].text) << i;
      EXPECT_EQ(t.segments()[i].finalized, c.segments[i].finalized) << i;
    }
    EXPECT_EQ(t.openSpeakers(), c.open);
  }
}

// One step of a send scenario: a recognition result, or a take/peek with the text expected.
struct Apply {
  Speaker speaker;
  QString text;
  bool isFinal;
};
// Calls takeUnsent(), which returns the unsent text and marks it as sent.
struct Take {
  QString expected;
};
// Calls unsent(), which returns the same text but leaves it unsent.
struct Peek {
  QString expected;
};
using Step = std::variant<Apply, Take, Peek>;

// The steps share one transcript, so each expected text depends on the takes before it.
struct SendCase {
  const char* name;
  std::vector<Step> steps;
};

// The words already sent are matched against the start of the new text, ignoring case and
// punctuation. After sending "so tell me", the text "so tell me about yourself" leaves "about
// yourself". When the start no longer matches, an open segment counts as unsent again in full,
// while a finalized one gives nothing, so a late correction is not sent as a repeat.
TEST(LiveTranscript, TakeUnsentGivesOnlyWhatWasNotSentBefore) {
  const SendCase cases[] = {
      {"extended interim",
       {Apply{I, "so tell me", false}, Peek{"Interviewer: so tell me"}, Take{"Interviewer: so tell me"}, Peek{""},
        Take{""}, Apply{I, "so tell me about yourself", false}, Peek{"Interviewer: about yourself"}}},
      {"punctuation after the sent words is not carried",
       {Apply{I, "Hello", false}, Take{"Interviewer: Hello"}, Apply{I, "Hello, world.", false},
        Peek{"Interviewer: world."}}},
      {"folding ignores case and punctuation",
       {Apply{I, "hello world", false}, Take{"Interviewer: hello world"}, Apply{I, "Hello World and more", false},
        Peek{"Interviewer: and more"}}},
      {"a revised open segment is unsent again",
       {Apply{I, "so tell me", false}, Take{"Interviewer: so tell me"}, Apply{I, "Tell me", false},
        Peek{"Interviewer: Tell me"}, Take{"Interviewer: Tell me"}, Apply{I, "Tell me more", false},
        Peek{"Interviewer: more"}}},
      {"a revised finalized segment gives nothing",
       {Apply{I, "so tell me", false}, Take{"Interviewer: so tell me"}, Apply{I, "Tell me about it.", true}, Peek{""}}},
      {"speaker changes start lines, same speaker continues",
       {Apply{I, "first", true}, Apply{I, "second", true}, Apply{C, "reply", true}, Apply{I, "third", false},
        Take{"Interviewer: first second\nCandidate: reply\nInterviewer: third"}, Peek{""}}},
      {"a segment with nothing unsent does not break a run",
       {Apply{I, "first", false}, Apply{C, "reply", false}, Take{"Interviewer: first\nCandidate: reply"},
        Apply{I, "first more", true}, Apply{I, "second", false}, Peek{"Interviewer: more second"}}},
      {"partial sends across speakers",
       {Apply{I, "what is", false}, Take{"Interviewer: what is"}, Apply{C, "um", false},
        Apply{I, "what is a heap", true}, Take{"Interviewer: a heap\nCandidate: um"}, Apply{C, "um, a tree", true},
        Apply{I, "and why", false}, Take{"Candidate: a tree\nInterviewer: and why"}, Take{""}}},
      {"non-letter text after a strip-free send",
       {Apply{C, "42", false}, Take{"Candidate: 42"}, Apply{C, "42 43", false}, Peek{"Candidate: 43"}}},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    LiveTranscript t("en");
    int n = 0;
    for (const Step& step : c.steps) {
      // Adds the step's index to a failure message, as the steps have no names of their own.
      SCOPED_TRACE(n++);
      if (auto* a = std::get_if<Apply>(&step)) {
        // The return value is left alone here; the merge test above covers it.
        t.apply(a->speaker, a->text, a->isFinal);
      } else if (auto* p = std::get_if<Peek>(&step)) {
        EXPECT_EQ(t.unsent(), p->expected);
        EXPECT_EQ(t.unsent(), p->expected) << "unsent must not change anything";
      } else {
        // Only Take is left at this point, so std::get cannot throw.
        EXPECT_EQ(t.takeUnsent(), std::get<Take>(step).expected);
      }
      // Checked after each step, whatever its kind, so hasUnsent() can never disagree with the
      // text that would be sent.
      EXPECT_EQ(t.hasUnsent(), !t.unsent().isEmpty());
    }
  }
}

TEST(LiveTranscript, SegmentUnsentHandlesLettersBeyondOneCodeUnit) {
  // U+0130 lower-cases to two code units; U+1D400 is a letter outside the basic plane.
  LiveSegment s{I, {}, QString::fromUtf8("\u0130stanbul \U0001D400"), false, QString::fromUtf8("\u0130stanbul")};
  // The sent word has 8 code units but 9 once in lower case. A position counted in the folded text
  // would be one too far in the original, so the two must not be mixed. The remaining letter is a
  // surrogate pair and must come out whole.
  EXPECT_EQ(s.unsent(), QString::fromUtf8("\U0001D400"));
  s.text = QString::fromUtf8("\u0130stanbul, \U0001D400 b");
  // The comma stands only in the new text and is skipped in the comparison, and the letter outside
  // the basic plane is matched as one letter, which leaves "b".
  s.sentText = QString::fromUtf8("\u0130stanbul \U0001D400");
  EXPECT_EQ(s.unsent(), "b");
}

TEST(LiveTranscript, SwapSpeakersExchangesOpenSegments) {
  LiveTranscript t("en");
  t.apply(I, "question", false);
  t.apply(C, "answer", false);
  // A finalized segment of a third speaker, which the swap must leave as it is.
  t.apply(Speaker::ai, "x", true);
  // Everything is marked as sent before the swap, so the last check can show that the sent text
  // stays with its segment.
  t.takeUnsent();
  t.swapSpeakers();
  // The open speakers come in the order of their segments, so the candidate is now first.
  EXPECT_EQ(t.openSpeakers(), (std::vector<Speaker>{C, I}));
  EXPECT_EQ(t.segments()[0].speaker, C);
  EXPECT_EQ(t.segments()[1].speaker, I);
  EXPECT_EQ(t.segments()[2].speaker, Speaker::ai);

  // This segment was opened by the candidate. After the swap the interviewer's next result
  // continues it instead of starting a fourth one.
  EXPECT_TRUE(t.apply(I, "answer and more", false));
  ASSERT_EQ(t.segments().size(), 3u);
  EXPECT_EQ(t.segments()[1].text, "answer and more");
  // "answer" was sent under the candidate's name before the swap and is not sent again; only the
  // new words go out, now under the interviewer's label.
  EXPECT_EQ(t.unsent(), "Interviewer: and more");
}

}  // namespace
