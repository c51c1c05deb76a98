// The pure rules of the review panes: patterns, time stamps, transcript search and focus, the
// report's cleaning and colours, and the shapes the context tab recognises.
#include "review_fixture.h"

#include "components/post_sessions/context_parsing.h"
#include "components/post_sessions/evaluation_text.h"
#include "components/post_sessions/score_gauge.h"
#include "components/post_sessions/session_review_tab.h"
#include "components/post_sessions/transcript_entries.h"
#include "iso8601.h"
#include "text_patterns.h"

#include <QPainter>

using namespace review_test;

TEST(TextPatterns, WhiteSpaceIsUnicodeWhileDigitsAndWordBoundariesStayAscii) {
  // The text is a QString because several cases need characters beyond Latin-1, while the patterns
  // themselves are plain ASCII. The \S row is the counterpart of the \s rows: a no-break space
  // counts as white space, so the negated class must refuse it.
  struct Case {
    const char* pattern;
    QString text;
    bool matches;
  } cases[] = {
      {"a\\sb", QStringLiteral("a\u00A0b"), true},     // no-break space
      {"a\\sb", QStringLiteral("a\u2003b"), true},     // em space
      {"a\\sb", QStringLiteral("a\u3000b"), true},     // ideographic space
      {"a[\\s,]b", QStringLiteral("a\u202Fb"), true},  // inside brackets too
      {"a\\Sb", QStringLiteral("a\u00A0b"), false},
      {"\\d", QStringLiteral("\u0663"), false},  // Arabic-Indic three
      {"\\d", QStringLiteral("3"), true},
      {"\\bat\\b", QStringLiteral("\u00E9at"), true},  // é is no ASCII word character
      {"\\bat\\b", QStringLiteral("cat"), false},
      {"^x$", QStringLiteral("y\nx"), false},  // not multi-line
  };
  for (const Case& c : cases)
    EXPECT_EQ(textPattern(QString::fromLatin1(c.pattern)).match(c.text).hasMatch(), c.matches)
        << c.pattern << " on " << c.text.toStdString();
  EXPECT_TRUE(textPattern(QStringLiteral("company"), PatternCase::insensitive).match("COMPANY").hasMatch());
}

TEST(Iso8601, ReadsMomentsWithAndWithoutZonesAndRefusesTheRest) {
  // Offsets are folded into UTC: 16:03:22 at +02:00 and 11:33:22 at -0230 are both 14:03:22Z. Six
  // fraction digits come back as 123 ms. Text without a zone is expected as local time, and a bare
  // date as local midnight. Impossible values such as 30 February, hour 24 or an offset of 25
  // hours must give nullopt, not a moment rolled over into the next day.
  struct Case {
    const char* text;
    std::optional<QDateTime> expected;
  } cases[] = {
      {"2026-05-01T14:03:22Z", utc(14, 3, 22)},
      {"2026-05-01T14:03:22.5Z", utc(14, 3, 22, 500)},
      {"2026-05-01T14:03:22.123456Z", utc(14, 3, 22, 123)},
      {"2026-05-01T16:03:22+02:00", utc(14, 3, 22)},
      {"2026-05-01T11:33:22-0230", utc(14, 3, 22)},
      {"2026-05-01T16:03:22+02", utc(14, 3, 22)},
      {"2026-05-01 14:03", QDateTime(QDate(2026, 5, 1), QTime(14, 3))},
      {"2026-05-01", QDateTime(QDate(2026, 5, 1), QTime(0, 0))},
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2026-05-01T24:00:00Z", std::nullopt},
      {"2026-05-01T10:00:00+25:00", std::nullopt},
      {"14:03:22", std::nullopt},
      {"around minute 12", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<QDateTime> got = parseIso8601(QString::fromLatin1(c.text));
    // The fatal form ends the test on a mismatch, so below this line a value in got implies one in
    // c.expected and both can be dereferenced.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch()) << c.text;
      // Comparing instants is not enough: on a machine running in UTC, a zoneless text wrongly
      // read as UTC would give the same milliseconds. This also requires a text with an offset to
      // come back as a UTC time.
      EXPECT_EQ(got->timeSpec() == Qt::UTC, c.expected->timeSpec() == Qt::UTC) << c.text;
    }
  }
}

TEST(TranscriptEntries, SearchMatchesTextOrSpeakerLabelAndDiagramMarksComeFromTheWholeTranscript) {
  const std::vector<SpeakerNode> nodes{
      line(Speaker::interviewer, "How would you cut latency?", std::nullopt, QStringLiteral("A")),
      line(Speaker::candidate, "With a cache in front.", std::nullopt, QStringLiteral("A")),
      line(Speaker::ai, "Mention LATENCY budgets.", std::nullopt, QStringLiteral("B")),
      line(Speaker::candidate, std::nullopt),
  };
  struct Case {
    QString query;
    std::vector<TranscriptEntry> expected;
  } cases[] = {
      {"", {{0, true}, {1, false}, {2, true}, {3, false}}},
      {"  Latency  ", {{0, true}, {2, true}}},
      {"candid", {{1, false}, {3, false}}},  // the speaker's label
      {"you", {{0, true}}},                  // "YOU" is only the shown name
      {"vantrelle", {}},
      {"AI", {{2, true}}},      // the suggestion line's label
      {"cache", {{1, false}}},  // the introducing line is hidden: no diagram here
  };
  for (const Case& c : cases) EXPECT_EQ(transcriptEntries(nodes, c.query), c.expected) << c.query.toStdString();
}

TEST(TranscriptEntries, EvidenceLiesWithinTwoWholeSecondsAndNeedsATimeStamp) {
  const QDateTime stamp = utc(14, 3, 22);
  const std::vector<QDateTime> evidence{stamp};
  // The limit is exclusive and the same on both sides: 1999 ms away still counts, 2000 ms does
  // not.
  struct Case {
    int offsetMs;
    bool evidence;
  } cases[] = {{0, true}, {1900, true}, {-1900, true}, {1999, true}, {2000, false}, {-2000, false}, {5000, false}};
  for (const Case& c : cases)
    EXPECT_EQ(isEvidenceNode(line(Speaker::candidate, "x", stamp.addMSecs(c.offsetMs)), evidence), c.evidence)
        << c.offsetMs;
  // A line without a time stamp is not evidence whatever the list holds, and an empty list makes
  // no line evidence.
  EXPECT_FALSE(isEvidenceNode(line(Speaker::candidate, "x"), evidence));
  EXPECT_FALSE(isEvidenceNode(line(Speaker::candidate, "x", stamp), {}));
}

TEST(TranscriptEntries, FiltersKeepTheirSpeakerOrTheEvidenceLines) {
  const QDateTime t = utc(10, 0, 0);
  const std::vector<SpeakerNode> nodes{line(Speaker::interviewer, "q", t), line(Speaker::candidate, "a", t.addSecs(10)),
                                       line(Speaker::ai, "s", t.addSecs(20)),
                                       line(Speaker::candidate, "b", t.addSecs(30))};
  const auto all = transcriptEntries(nodes, "");
  auto indices = [&](TranscriptFilter f) {
    std::vector<int> out;
    for (const auto& e : filterEntries(all, f, nodes, {t.addSecs(30)})) out.push_back(e.index);
    return out;
  };
  EXPECT_EQ(indices(TranscriptFilter::all), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(indices(TranscriptFilter::candidate), (std::vector<int>{1, 3}));
  EXPECT_EQ(indices(TranscriptFilter::interviewer), (std::vector<int>{0}));
  EXPECT_EQ(indices(TranscriptFilter::evidence), (std::vector<int>{3}));
  EXPECT_EQ(evidenceCount(nodes, {t.addSecs(30), t.addMSecs(500)}), 2);
}

TEST(TranscriptEntries, FocusTakesTheNearestLineAndTheEarlierOnATie) {
  const QDateTime t = utc(10, 0, 0);
  const std::vector<SpeakerNode> nodes{line(Speaker::interviewer, "a"), line(Speaker::candidate, "b", t),
                                       line(Speaker::candidate, "c", t.addSecs(10)),
                                       line(Speaker::ai, "d", t.addSecs(20))};
  EXPECT_EQ(focusIndex(nodes, t.addSecs(5)), 1);  // 5 s from both: the earlier
  EXPECT_EQ(focusIndex(nodes, t.addMSecs(5001)), 2);
  EXPECT_EQ(focusIndex(nodes, t.addSecs(3600)), 3);  // far from all: still the nearest
  EXPECT_EQ(focusIndex(nodes, std::nullopt), std::nullopt);
  EXPECT_EQ(focusIndex({}, t), std::nullopt);
  // With lines present but none stamped, focus falls back to the first line. The nullopt result is
  // kept for a missing moment or an empty transcript.
  EXPECT_EQ(focusIndex({line(Speaker::ai, "x"), line(Speaker::ai, "y")}, t), 0);
}

TEST(TranscriptPlainText, LabelLineTextLineAndEmptyLinePerLine) {
  // The text is copied with its outer blanks; only the speaker label is put in upper case.
  EXPECT_EQ(transcriptPlainText({line(Speaker::interviewer, "Hi"), line(Speaker::candidate, " Hello ")}),
            QStringLiteral("INTERVIEWER:\nHi\n\nCANDIDATE:\n Hello \n\n"));
  // Missing text still takes up its own line, so the label is followed by three line ends: its
  // own, that of the empty text and that of the separator.
  EXPECT_EQ(transcriptPlainText({line(Speaker::ai, std::nullopt)}), QStringLiteral("AI:\n\n\n"));
  EXPECT_EQ(transcriptPlainText({}), QString());
}

TEST(EvaluationText, CleaningRemovesStampsEmptiedParenthesesAndStraySpace) {
  // Only times ending in Z count as stamps, so "14:03:22" stays, and so does "12:00:00Zulu", where
  // the Z does not end the word. An "at" before a stamp goes with it, even across a no-break
  // space. Parentheses left with nothing but punctuation are dropped, then blanks before
  // punctuation: "14:03:22Z, (;) ." loses the stamp, then "(;)", then the blanks, which leaves
  // ",.".
  struct Case {
    QString in, out;
  } cases[] = {
      {"Good answer (at 2024-05-01T14:03:22Z, 14:05:00Z).", "Good answer."},
      {"Paused at 14:03:22 before answering", "Paused at 14:03:22 before answering"},
      {"  Clear,   structure ; good pacing  ", "Clear, structure; good pacing"},
      {"Said it at\u00A014:03:22.250Z clearly", "Said it clearly"},
      {"Opened well (at 14:03:22Z; ) and closed", "Opened well and closed"},
      {"Kept (2024-05-01T14:03:22Z) short", "Kept short"},
      {"chat 14:03:22Z", "chat"},  // "at" inside a word is not the word at
      {"12:00:00Zulu", "12:00:00Zulu"},
      {"14:03:22Z, (;) .", ",."},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanEvaluationText(c.in), c.out) << c.in.toStdString();
}

TEST(EvaluationText, FeedbackSplitsIntoWhatHappenedAndTryNextTime) {
  // The first sentence fills the first list and the remaining ones the second, in order, each
  // keeping its end mark. A single sentence therefore leaves the second list empty.
  EXPECT_EQ(
      formatEvaluationFeedback("Explained the cache well. Missed eviction! Next time, size the cache first."),
      (EvaluationFeedback{{"Explained the cache well."}, {"Missed eviction!", "Next time, size the cache first."}}));
  EXPECT_EQ(formatEvaluationFeedback("One sentence only"), (EvaluationFeedback{{"One sentence only"}, {}}));
  // An em space separates sentences as an ordinary blank does, and a question mark ends one.
  EXPECT_EQ(formatEvaluationFeedback("Short.\u2003Why? Because."),
            (EvaluationFeedback{{"Short."}, {"Why?", "Because."}}));
  // The text is cleaned before it is split, so a lone stamp in parentheses yields two empty lists
  // instead of a blank sentence.
  EXPECT_EQ(formatEvaluationFeedback("  (at 14:03:22Z)  "), EvaluationFeedback{});
}

TEST(EvaluationText, BandColoursAreExactAndBarsFollowTheScore) {
  // Both palettes are checked so that a colour fixed to one of them would fail. Matching is
  // case-sensitive: "Strong" gets the same gold as unknown or empty bands.
  for (const AppPalette* pal : {&AppPalette::light(), &AppPalette::dark()}) {
    EXPECT_EQ(bandColor("strong", *pal), pal->accentBright);
    EXPECT_EQ(bandColor("needs_improvement", *pal), pal->danger);
    EXPECT_EQ(bandColor("Strong", *pal), pal->gold);
    EXPECT_EQ(bandColor("mixed", *pal), pal->gold);
    EXPECT_EQ(bandColor("", *pal), pal->gold);
  }
  EXPECT_EQ(bandLabel("Strong"), "Mixed");
  const AppPalette& pal = AppPalette::light();
  const QColor off = withOpacity(pal.overlay, 0.10);
  // The bar count is the score held to 0 to 5, so 6 fills five bars and -1 none. All filled bars
  // share the colour chosen by the whole score: up to 2 danger, 3 gold, from 4 accentBright. The
  // empty fill in the first two rows is never compared, because i < 0 does not hold for any bar.
  struct Case {
    int score;
    int filled;
    QColor fill;
  } cases[] = {{-1, 0, {}},
               {0, 0, {}},
               {1, 1, pal.danger},
               {2, 2, pal.danger},
               {3, 3, pal.gold},
               {4, 4, pal.accentBright},
               {5, 5, pal.accentBright},
               {6, 5, pal.accentBright}};
  for (const Case& c : cases) {
    const auto bars = dimensionBarColors(c.score, pal);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bars[size_t(i)], i < c.filled ? c.fill : off) << c.score << " bar " << i;
  }
}

TEST(ScoreGauge, TheArcFollowsTheClampedScoreAndTheNumberDoesNot) {
  const QColor value(255, 0, 0), track(0, 0, 255);
  // Points on the arc's centre line: lower left (start), left, top, right, lower right (end),
  // and the bottom of the gap.
  const double c = 78, r = 78 - 3.5;
  // Image y grows downwards, so increasing angles run clockwise and 270 degrees is the top: x =
  // 78, y = 78 - 74.5 = 3.5, rounded to pixel (78, 4).
  auto at = [&](double degreesClockwiseFromRight) {
    const double a = degreesClockwiseFromRight * M_PI / 180;
    return QPoint(int(std::lround(c + r * std::cos(a))), int(std::lround(c + r * std::sin(a))));
  };
  const QPoint left = at(180), top = at(270), right = at(0), lowerLeft = at(140), lowerRight = at(40), gap = at(90);
  auto paint = [&](double fraction) {
    QImage img(156, 156, QImage::Format_ARGB32);
    // A new QImage has undefined pixels. The white base also lets the last check tell an untouched
    // gap from one painted in the track colour.
    img.fill(Qt::white);
    QPainter p(&img);
    paintGauge(p, QSizeF(156, 156), fraction, value, track);
    return img;
  };
  // Exact colour equality works because the probes sit in the middle of the stroke, away from its
  // blended edges.
  auto is = [](const QImage& img, QPoint pt, QColor want) { return img.pixelColor(pt) == want; };
  const QImage zero = paint(0), half = paint(0.5), full = paint(1);
  for (QPoint pt : {left, top, right, lowerLeft, lowerRight})
    EXPECT_TRUE(is(zero, pt, track)) << pt.x() << "," << pt.y();
  // The gap is centred on the bottom, so half of the arc ends at the top. That point is left out
  // here because the two colours meet there; 300 degrees is the nearest probe past it.
  EXPECT_TRUE(is(half, lowerLeft, value));
  EXPECT_TRUE(is(half, left, value));
  EXPECT_TRUE(is(half, at(300), track));
  EXPECT_TRUE(is(half, right, track));
  for (QPoint pt : {left, top, right, lowerLeft, lowerRight})
    EXPECT_TRUE(is(full, pt, value)) << pt.x() << "," << pt.y();
  for (const QImage* img : {&zero, &half, &full}) EXPECT_EQ(img->pixelColor(gap), QColor(Qt::white));

  // Clamping applies to the arc alone: 120 draws a full arc but prints "120", and -5 draws none
  // but prints "-5".
  struct Case {
    int score;
    double fraction;
    const char* printed;
  } cases[] = {{120, 1.0, "120"}, {0, 0.0, "0"}, {-5, 0.0, "-5"}, {50, 0.5, "50"}, {100, 1.0, "100"}};
  for (const Case& k : cases) {
    ScoreGauge g(k.score, "Mixed", value);
    EXPECT_DOUBLE_EQ(g.fraction(), k.fraction) << k.score;
    EXPECT_EQ(g.numberText(), k.printed);
  }
}

TEST(ContextParsing, LabelledBlocksFollowTheirLabelsWhereverTheyStand) {
  // All labels stand on one line, so a value has to end where the next label begins, not at a line
  // break. Dashes, commas and parentheses inside a value are kept.
  const LabeledContent r = LabeledContent::parse(
      "Total Years Experience: 6 Top Technical Skills: SQL, Kafka; Redis Roles: Staff Engineer \u2014 Acme "
      "(2019\u20132024) \u2014 Led the platform team",
      resumeLabels());
  EXPECT_EQ(r["Total Years Experience"], "6");
  EXPECT_EQ(r["Top Technical Skills"], "SQL, Kafka; Redis");
  EXPECT_EQ(r["Roles"], "Staff Engineer \u2014 Acme (2019\u20132024) \u2014 Led the platform team");

  // Labels match in any case, with blanks allowed before the colon, but only as whole words:
  // neither "XCompany" nor "roles" counts for the job labels. A list number before a label, such
  // as "2)", does not leak into the preceding value. When a label repeats, the last value wins,
  // and a blank value reads as nullopt, just like an absent label.
  struct Case {
    QString text;
    std::vector<std::pair<QString, std::optional<QString>>> expected;
  } cases[] = {
      {"COMPANY : Acme\nLocation:Berlin", {{"Company", "Acme"}, {"Location", "Berlin"}, {"Role", std::nullopt}}},
      {"Controles: none", {{"Role", std::nullopt}}},
      {"Intro text. 1. Company: Acme 2) Role: SRE", {{"Company", "Acme"}, {"Role", "SRE"}}},
      {"Company: First\nCompany: Second", {{"Company", "Second"}}},
      {"Seen\u00A0Company: Acme", {{"Company", "Acme"}}},
      {"roles : none", {{"Role", std::nullopt}}},
      {"Company:   \nRole: Lead", {{"Company", std::nullopt}, {"Role", "Lead"}}},
      {"XCompany: Acme", {{"Company", std::nullopt}}},
  };
  for (const Case& c : cases) {
    const LabeledContent l = LabeledContent::parse(c.text, jobLabels());
    for (const auto& [label, value] : c.expected)
      EXPECT_EQ(l[label], value) << c.text.toStdString() << " / " << label.toStdString();
  }
  EXPECT_TRUE(LabeledContent::parse("Controles: none", jobLabels()).empty());
  // The label set decides what is recognised: "roles :" gave nothing with the job labels above but
  // is a label for a resume, looked up by its listed spelling.
  EXPECT_EQ(LabeledContent::parse("roles : Lead", resumeLabels())["Roles"], "Lead");
}

TEST(ContextParsing, LeadWithListAndRoleLinesAndSkills) {
  // Lines before the list are joined with one blank, whether they end in \r\n or \n. Both number
  // styles lose their marker, and the unmarked line after them becomes an item of its own.
  const PromptContent p =
      PromptContent::parse("Be the candidate.\r\nStay brief.\n\n1. Be concise\n2) Use STAR\nand breathe");
  EXPECT_EQ(p.lead, "Be the candidate. Stay brief.");
  EXPECT_EQ(p.items, (QStringList{"Be concise", "Use STAR", "and breathe"}));
  const PromptContent list = PromptContent::parse("- first\n- second");
  EXPECT_EQ(list.lead, "- first");
  EXPECT_TRUE(list.items.isEmpty());
  EXPECT_TRUE(PromptContent::parse("Just words").items.isEmpty());
  EXPECT_TRUE(PromptContent::parse("Lead\n-tight").items.isEmpty());  // no blank after the marker

  const ExperienceLine role =
      ExperienceLine::parse("Staff Engineer \u2014 Acme (2019\u20132024) \u2014 Led the platform team");
  EXPECT_EQ(role.title, "Staff Engineer");
  EXPECT_EQ(role.subtitle, "Acme");
  EXPECT_EQ(role.period, "2019\u20132024");
  EXPECT_EQ(role.summary, "Led the platform team");
  // The first dash ends the title and the parentheses end the subtitle, so the dash between B and
  // C stays inside the subtitle. A plain hyphen separates as well as the longer dashes do.
  const ExperienceLine nested = ExperienceLine::parse("A - B \u2013 C (D) - E");
  EXPECT_EQ(nested.title, "A");
  EXPECT_EQ(nested.subtitle, "B \u2013 C");
  // Without a period in parentheses the line is not taken apart, even though it has dashes: the
  // whole raw text becomes the title.
  const ExperienceLine plain = ExperienceLine::parse("Engineer \u2014 Acme \u2014 shipped things");
  EXPECT_FALSE(plain.isRole());
  EXPECT_EQ(plain.title, plain.raw);

  // Commas, semicolons and line breaks all separate skills, leading list markers are stripped, and
  // the trailing commas add no empty entries.
  EXPECT_EQ(contextSkills(QStringLiteral("SQL, Kafka; Redis\r\n- Go\n\u2022 Rust,,")),
            (QStringList{"SQL", "Kafka", "Redis", "Go", "Rust"}));
  EXPECT_TRUE(contextSkills(std::nullopt).isEmpty());
  EXPECT_EQ(contextEntries(QStringLiteral("- Own the roadmap\n\n2. Hire\r\n")),
            (QStringList{"Own the roadmap", "Hire"}));
  // The unit is added only when it is missing, and "Years" with a capital already counts as
  // present.
  EXPECT_EQ(withYears("6"), "6 years");
  EXPECT_EQ(withYears("6+ Years"), "6+ Years");
  // These four values pin both steps from either side: two columns start at 430 and three at 680.
  EXPECT_EQ(factColumns(679), 2);
  EXPECT_EQ(factColumns(680), 3);
  EXPECT_EQ(factColumns(430), 2);
  EXPECT_EQ(factColumns(429), 1);
}
