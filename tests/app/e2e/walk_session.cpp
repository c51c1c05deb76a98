// The walk's live session: a resume into the library, the new-session dialog filled for a
// system-design round, the interviewer heard, an answer with its diagram, a screenshot, End.
#include "walk.h"

#include "modules/speech.h"

#include <QFile>

using testing_support::speakUntilHeard;
using testing_support::spin;
using testing_support::waitUntil;

namespace e2e {
namespace {

const QString kTitle = QStringLiteral("Chat System Design");
const QString kQuestion = QStringLiteral("how would you design a chat system for millions of users");
const QString kResumeFile = QStringLiteral("resume-20-pages.pdf");
// What the candidate says into the microphone: enough answers for a review to judge from.
const QStringList kAnswers = {QStringLiteral("i would start with the requirements"),
                              QStringLiteral("we need to store every message"),
                              QStringLiteral("i would put a queue in front of the writers"),
                              QStringLiteral("the read path matters most"),
                              QStringLiteral("we can cache the recent messages"),
                              QStringLiteral("i would add more servers behind a balancer"),
                              QStringLiteral("we should measure the latency first"),
                              QStringLiteral("that covers the main parts of the design")};

QString testData(const QString& relative) { return qEnvironmentVariable("VANTRELLE_TEST_DATA") + "/" + relative; }

QString jobDescription() {
  QFile f(testData("e2e/job_description.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
  return QString::fromUtf8(f.readAll()).trimmed();
}

// Presses `text` once its control has stopped moving (a dialog grows to a new step's content).
bool pressWhenStill(Walk& w, const QString& text) {
  QRect last;
  const bool still = waitUntil(
      [&] {
        const QRect r = w.app->find(text, 2000);
        const bool same = !r.isNull() && r == last;
        last = r;
        if (!same) spin(150);
        return same;
      },
      20000);
  EXPECT_TRUE(still) << "\"" << text.toStdString() << "\" never settled; visible: " << w.app->texts().toStdString();
  return still && w.press(text);
}

// Settings' resume library, the file dialog answered by typing the fixture's path.
void addResumeToLibrary(Walk& w) {
  ASSERT_TRUE(w.press("Settings"));
  ASSERT_TRUE(pressWhenStill(w, "Context"));
  ASSERT_TRUE(w.shows("Add resume")) << w.app->texts().toStdString();
  spin(400);
  w.shot("session_settings_context");
  ASSERT_TRUE(pressWhenStill(w, "Add resume"));
  // The file dialog opens with the focus in its file-name field.
  ASSERT_TRUE(w.shows("Files of type")) << w.app->texts().toStdString();
  spin(500);
  w.shot("session_file_dialog");
  w.type(testData("core_backend/" + kResumeFile));
  w.key("Return");
  ASSERT_TRUE(w.shows(kResumeFile, 60000)) << w.app->texts().toStdString() << w.log().right(3000).constData();
  ASSERT_TRUE(w.shows("1 of 20 saved", 60000)) << w.app->texts().toStdString();
  spin(300);
  w.shot("session_resume_added");
  w.key("Escape");
  ASSERT_TRUE(waitUntil([&] { return !w.app->shows("Add resume", 200); }, 10000)) << "the settings stayed open";
  ASSERT_TRUE(w.shows("Start Session"));
}

void fillTheDialog(Walk& w) {
  ASSERT_TRUE(w.press("Start Session"));
  ASSERT_TRUE(w.logSays("home opens the new-session dialog"));
  ASSERT_TRUE(w.shows("Session title")) << w.app->texts().toStdString();
  spin(400);  // the entrance
  // A click into the title box clears the default title.
  ASSERT_TRUE(pressWhenStill(w, "New Interview Session"));
  w.type(kTitle);
  ASSERT_TRUE(pressWhenStill(w, "System Design (Beta)"));
  spin(300);
  w.shot("session_dialog_details");

  ASSERT_TRUE(pressWhenStill(w, "Next"));
  // The library has the resume, so the empty choice reads "No resume attached"; its menu lists it.
  ASSERT_TRUE(pressWhenStill(w, "No resume attached"));
  if (!w.app->shows(kResumeFile, 5000)) {
    ASSERT_TRUE(pressWhenStill(w, "No resume attached"));
  }
  ASSERT_TRUE(pressWhenStill(w, kResumeFile));
  ASSERT_TRUE(w.shows(kResumeFile));
  ASSERT_TRUE(pressWhenStill(w, "Paste the posting to ground answers in the role"));
  w.type(jobDescription());
  spin(300);
  w.shot("session_dialog_context");

  ASSERT_TRUE(pressWhenStill(w, "Next"));
  ASSERT_TRUE(w.shows("Use the phone companion as the microphone"));
  spin(300);
  w.shot("session_dialog_setup");
}

}  // namespace

void runSystemDesignSession(Walk& w) {
  auto* speech = w.stack.module<devstack::SpeechModule>();
  ASSERT_NE(speech, nullptr);
  speech->setPhrases(QStringList{kQuestion, QStringLiteral("tell me about yourself")} + kAnswers);

  addResumeToLibrary(w);
  if (::testing::Test::HasFatalFailure()) return;
  fillTheDialog(w);
  if (::testing::Test::HasFatalFailure()) return;

  ASSERT_TRUE(pressWhenStill(w, "Start session"));
  ASSERT_TRUE(w.logSays("session starting", 30000)) << w.log().right(4000).constData();
  ASSERT_TRUE(w.logSays("hud boxes", 60000)) << w.log().right(4000).constData();
  spin(800);
  w.shot("session_hud");

  // The interviewer asks on the system-audio side.
  ASSERT_TRUE(speakUntilHeard("vsink", kQuestion, [&] { return w.app->count("final turn Interviewer") > 0; }))
      << w.log().right(4000).constData();
  ASSERT_TRUE(w.shows("chat system")) << w.app->texts().toStdString();
  spin(300);
  w.shot("session_question");

  // Asked with the hot key; the answer streams, and its Mermaid block becomes a drawn diagram.
  const int asksBefore = w.app->count("answer asked");
  w.key("alt+a");
  if (!w.logSays("answer asked", 15000)) w.key("alt+a");  // pressed before the last grab landed
  ASSERT_TRUE(waitUntil([&] { return w.app->count("answer asked") > asksBefore; }, 15000))
      << w.log().right(4000).constData();
  ASSERT_TRUE(w.shows("I would start with the read path", 30000)) << w.app->texts().toStdString();
  w.shot("session_answer_streaming");
  ASSERT_TRUE(w.logSays("answer finished", 30000)) << w.log().right(4000).constData();
  ASSERT_TRUE(w.logSays("diagram drawn 7 nodes 6 edges", 20000)) << w.log().right(4000).constData();
  ASSERT_TRUE(w.shows("shard the database by user id")) << w.app->texts().toStdString();
  spin(500);
  w.shot("session_answer_diagram");

  // The candidate answers on the microphone side until eight answers were heard (a review needs
  // that many); a line the recogniser misses is followed by the next, as a speaker goes on.
  for (int said = 0; said < 3 * kAnswers.size() && w.app->count("final turn Candidate") < kAnswers.size(); ++said) {
    const int before = w.app->count("final turn Candidate");
    speakUntilHeard(
        "vmic_sink", kAnswers[said % kAnswers.size()], [&] { return w.app->count("final turn Candidate") > before; },
        1);
  }
  ASSERT_GE(w.app->count("final turn Candidate"), kAnswers.size()) << w.log().right(4000).constData();
  w.shot("session_candidate");

  // A screenshot joins the panel's strip.
  w.key("alt+s");
  ASSERT_TRUE(w.logSays("screenshot attached 1", 20000)) << w.log().right(4000).constData();
  spin(500);
  w.shot("session_screenshot");

  ASSERT_TRUE(w.press("End"));
  ASSERT_TRUE(w.logSays("window restored", 30000)) << w.log().right(4000).constData();
  ASSERT_TRUE(w.logSays("session saved", 30000)) << w.log().right(4000).constData();
  ASSERT_TRUE(w.shows("Start Session"));
  ASSERT_TRUE(w.shows(kTitle)) << w.app->texts().toStdString();
  spin(500);
  w.shot("session_home");
  w.sessionTitle = kTitle;
}

}  // namespace e2e
