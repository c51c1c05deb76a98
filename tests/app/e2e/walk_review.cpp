// The history stage: the ended session found in the history with its transcript, diagram and
// screenshot; a review asked for and read, one cited moment followed into the transcript; the
// session exported as PDF and as Word through the save dialog, and both files opened.
#include "walk.h"

#include "modules/auth.h"
#include "modules/firestore.h"

#include "app_dirs.h"
#include "object_store.h"
#include "session_export.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <iostream>

using testing_support::artifactsDir;
using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

namespace e2e {

// Stores an ended system-design session in the walk account's database before the program
// starts, as the session stage leaves it; for running this stage alone.
void seedEndedSystemDesignSession(Walk& w);

namespace {

// What a tool printed, or why it could not run.
struct ToolRun {
  int code = -1;
  QString out;
};

ToolRun runTool(const QString& program, const QStringList& args, int ms) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return {-1, program + " did not start"};
  if (!p.waitForFinished(ms)) {
    p.kill();
    p.waitForFinished(5000);
    return {-1, program + " did not finish"};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// The local "h:mm AM" a review's evidence chip shows for the first moment the stand-in cited.
QString firstCitedMoment(Walk& w) {
  auto* fs = w.stack.module<devstack::FirestoreModule>();
  if (!fs) return {};
  for (const QStringList& path : fs->documentPaths()) {
    if (path.size() != 6 || path[0] != "Users" || path[1] != w.uid || path[4] != "Evaluations") continue;
    const auto fields = fs->documentFields(path);
    if (!fields) continue;
    const QString result = fields->value("result").toObject().value("stringValue").toString();
    const QJsonObject report = QJsonDocument::fromJson(result.toUtf8()).object();
    for (const QJsonValue& d : report.value("dimensions").toArray())
      for (const QJsonValue& at : d.toObject().value("evidenceTimestamps").toArray()) {
        const QDateTime moment = QDateTime::fromString(at.toString(), Qt::ISODateWithMs);
        if (moment.isValid())
          return QLocale(QLocale::English).toString(moment.toLocalTime().time(), QStringLiteral("h:mm AP"));
      }
  }
  return {};
}

// The interviewer's and the candidate's lines of a copied transcript ("LABEL:" lines, each
// followed by its text and a blank line), white space collapsed.
QStringList spokenLines(const QString& copied) {
  static const QRegularExpression block(QStringLiteral("(?:^|\n\n)(INTERVIEWER|CANDIDATE|AI):\n"));
  QStringList out;
  QList<QRegularExpressionMatch> starts;
  for (auto it = block.globalMatch(copied); it.hasNext();) starts.append(it.next());
  for (qsizetype i = 0; i < starts.size(); ++i) {
    const qsizetype from = starts[i].capturedEnd();
    const qsizetype to = i + 1 < starts.size() ? starts[i + 1].capturedStart() : copied.size();
    const QString text = copied.mid(from, to - from).simplified();
    if (starts[i].captured(1) != QLatin1String("AI") && !text.isEmpty()) out.append(text);
  }
  return out;
}

// Exports through the Export menu and the desktop's save dialog, typing the full path as a user
// would, and waits for the file.
void exportAs(Walk& w, const QString& format, const QString& path, const QString& step) {
  ASSERT_TRUE(w.press("Export"));
  ASSERT_TRUE(w.press(format));
  // The save dialog offers the session's own file name.
  const QString suggested = QFileInfo(path).fileName();
  ASSERT_TRUE(w.shows(suggested)) << w.app->texts().toStdString();
  spin(300);
  w.shot("history_" + step + "_dialog");
  ASSERT_TRUE(w.press(suggested));
  w.key("ctrl+a");
  w.type(path);
  spin(300);
  w.key("Return");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(path).size() > 0; }, 30000)) << w.log().right(3000).constData();
  EXPECT_TRUE(w.shows("Session exported successfully", 10000)) << w.log().right(6000).constData();
  w.shot("history_" + step + "_done");
}

}  // namespace

void seedEndedSystemDesignSession(Walk& w) {
  auto* auth = w.stack.module<devstack::AuthModule>();
  ASSERT_NE(auth, nullptr);
  w.uid = auth->createAccount(w.email, w.password, true);
  w.sessionTitle = QStringLiteral("Rate limiter design");
  const QString appData = w.home + "/data/com.tovrin.vantrelle";
  setAppDirsOverrides({.appData = appData, .documents = {}, .rename = {}});

  Session s;
  s.id = QStringLiteral("walk-system-design");
  s.title = w.sessionTitle;
  s.interviewType = InterviewType::systemDesign;
  s.companyName = QStringLiteral("Acme");
  s.customPrompt = QStringLiteral("Keep answers short.");
  s.jdSummary = QStringLiteral("Role: Platform engineer\nCompany: Acme\nResponsibilities:\n- Run the public API");
  const QDateTime start = QDateTime::currentDateTime().addSecs(-40 * 60);
  s.startTime = start;
  s.endTime = start.addSecs(30 * 60);
  // A screenshot of the board, as the session attached it.
  QImage board(640, 400, QImage::Format_RGB32);
  board.fill(QColor(245, 245, 240));
  {
    QPainter p(&board);
    p.setPen(QPen(QColor(30, 60, 160), 6));
    p.drawRect(60, 80, 180, 100);
    p.drawRect(400, 80, 180, 100);
    p.drawLine(240, 130, 400, 130);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  board.save(&buffer, "PNG");
  auto line = [&](Speaker who, const QString& text, int minute) {
    SpeakerNode n;
    n.speaker = who;
    n.text = text;
    n.timestamp = start.addSecs(minute * 60);
    return n;
  };
  std::vector<SpeakerNode> nodes;
  nodes.push_back(line(Speaker::interviewer, "Design a rate limiter for a public API.", 1));
  SpeakerNode answer = line(Speaker::ai,
                            "Start with a token bucket per API key, kept in a shared cache.\n\n```mermaid\n"
                            "graph LR\n  Client --> Gateway\n  Gateway --> Limiter\n  Limiter --> Cache\n```",
                            2);
  answer.diagramSource = QStringLiteral("graph LR\n  Client --> Gateway\n  Gateway --> Limiter\n  Limiter --> Cache");
  nodes.push_back(answer);
  SpeakerNode shared = line(Speaker::interviewer, "Here is the current setup on the board.", 3);
  shared.images = std::vector<ImageAttachment>{ImageAttachment{png}};
  nodes.push_back(shared);
  const QStringList replies{"I would put a token bucket per key in front of the gateway.",
                            "Each bucket lives in a shared cache so every gateway node sees it.",
                            "Refill happens lazily on each request from the last seen time.",
                            "A burst allowance covers clients that batch their calls.",
                            "When the cache is down we fail open with a local limit.",
                            "Limits per plan come from configuration pushed to the nodes.",
                            "Rejected calls get a retry-after header.",
                            "We would watch the reject rate per key on a dashboard."};
  for (int i = 0; i < replies.size(); ++i) nodes.push_back(line(Speaker::candidate, replies[i], 4 + 3 * i));
  s.transcript = Transcript{nodes};

  runTask([](Session s, QString uid) -> QCoro::Task<void> {
    ObjectDatabase db = co_await openObjectStoreForUser(uid);
    auto put = sessions(db).put(s);
    co_await std::move(put);
    co_await resetObjectStoreForTesting();
  }(s, w.uid));
  setAppDirsOverrides({});
}

void reviewAndExportFromHistory(Walk& w) {
  if (w.sessionTitle.isEmpty()) {
    // Only the session stage leaves a session to review; without it there is nothing here to do.
    std::cout << "[   NOTE   ] no ended session to review: the history stage did nothing\n";
    return;
  }

  // The history lists the ended session.
  ASSERT_TRUE(w.press("Sessions"));
  ASSERT_TRUE(w.logSays("home shows sessions")) << w.log().right(3000).constData();
  ASSERT_TRUE(w.shows(w.sessionTitle)) << w.app->texts().toStdString();
  spin(400);
  w.shot("history_list");

  // Its details open on the transcript, with the answer's diagram and the screenshot.
  ASSERT_TRUE(w.press(w.sessionTitle));
  ASSERT_TRUE(w.shows("Search transcript...")) << w.app->texts().toStdString();
  EXPECT_FALSE(w.app->find("Diagram").isNull()) << w.app->texts().toStdString();
  EXPECT_FALSE(w.app->find("Image").isNull()) << w.app->texts().toStdString();
  spin(400);
  w.shot("history_transcript");
  // The diagram opens full size over the page and Esc closes it.
  ASSERT_TRUE(w.press("Diagram"));
  spin(600);
  w.shot("history_diagram");
  w.key("Escape");
  ASSERT_TRUE(w.shows("Search transcript..."));
  ASSERT_TRUE(w.press("Image"));
  spin(600);
  w.shot("history_screenshot");
  w.key("Escape");
  ASSERT_TRUE(w.shows("Search transcript..."));

  // The transcript as the user copies it: what both exports must hold.
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(w.press("Export"));
  ASSERT_TRUE(w.press("Copy transcript"));
  ASSERT_TRUE(w.shows("Transcript copied to clipboard"));
  QString copied;
  ASSERT_TRUE(
      waitUntil([&] { return (copied = QGuiApplication::clipboard()->text()).contains("INTERVIEWER:"); }, 10000))
      << copied.toStdString();
  const QStringList spoken = spokenLines(copied);
  ASSERT_FALSE(spoken.isEmpty()) << copied.toStdString();

  ASSERT_TRUE(w.press("Context"));
  ASSERT_TRUE(w.shows("Session context")) << w.app->texts().toStdString();
  spin(300);
  w.shot("history_context");

  // No review yet: the Review tab offers one, and the backend's report fills the tab.
  ASSERT_TRUE(w.press("Review"));
  ASSERT_TRUE(w.shows("How did this one go?"))
      << "a review needs at least 8 turns of the candidate; visible: " << w.app->texts().toStdString();
  spin(400);
  w.shot("history_review_offer");
  ASSERT_TRUE(w.press("Review this session"));
  ASSERT_TRUE(w.shows("Score breakdown", 60000)) << w.app->texts().toStdString() << w.log().right(3000).constData();
  for (const char* part :
       {"Strengths", "What to work on", "Missed opportunities", "Next steps", "What this review could not see",
        "Not assessed", "TRY NEXT TIME", "Evidence coverage: limited. Treat this score as directional."})
    EXPECT_TRUE(w.shows(part, 5000)) << part << "\n" << w.app->texts().toStdString();
  spin(400);
  w.shot("history_review");

  // A cited moment leads back to the transcript, to the answer given at that time.
  const QString moment = firstCitedMoment(w);
  ASSERT_FALSE(moment.isEmpty()) << "the review cites no moment";
  ASSERT_TRUE(w.press(moment));
  ASSERT_TRUE(w.shows("Search transcript..."));
  ASSERT_TRUE(w.logSays("into view at " + moment)) << w.log().right(3000).constData();
  spin(600);
  w.shot("history_evidence");

  // Exported as PDF and as Word into the documents folder, and both read back.
  const QString documents = QDir(w.home).filePath("Documents");
  QDir().mkpath(documents);
  Session named;
  named.title = w.sessionTitle;
  const QString base = QDir(documents).filePath(safeExportFileName(named));
  exportAs(w, "PDF", base + ".pdf", "pdf");
  if (testing::Test::HasFatalFailure()) return;
  exportAs(w, "Word", base + ".docx", "word");
  if (testing::Test::HasFatalFailure()) return;

  const ToolRun pdf = runTool("pdftotext", {base + ".pdf", "-"}, 60000);
  ASSERT_EQ(pdf.code, 0) << pdf.out.toStdString();
  const QString soffice = QStandardPaths::findExecutable("soffice");
  ASSERT_FALSE(soffice.isEmpty()) << "LibreOffice (soffice) is needed: scripts/setup installs it";
  QTemporaryDir office;
  const ToolRun word = runTool(soffice,
                               {"-env:UserInstallation=file://" + office.filePath("profile"), "--headless",
                                "--convert-to", "txt:Text", "--outdir", office.path(), base + ".docx"},
                               180000);
  ASSERT_EQ(word.code, 0) << word.out.toStdString();
  QFile txt(QDir(office.path()).filePath(QFileInfo(base).fileName() + ".txt"));
  ASSERT_TRUE(txt.open(QIODevice::ReadOnly)) << "LibreOffice could not read the document: " << word.out.toStdString();
  const QString docx = QString::fromUtf8(txt.readAll());
  QFile keep(artifactsDir() + "/e2e_history_export.txt");
  if (keep.open(QIODevice::WriteOnly)) keep.write(("PDF:\n" + pdf.out + "\nWord:\n" + docx).toUtf8());
  for (const auto& [kind, text] : {std::pair{"PDF", pdf.out}, std::pair{"Word", docx}}) {
    const QString flat = text.normalized(QString::NormalizationForm_KC).simplified();
    EXPECT_TRUE(flat.contains(w.sessionTitle)) << kind;
    for (const QString& said : spoken) EXPECT_TRUE(flat.contains(said)) << kind << " lacks: " << said.toStdString();
  }

  // Back to the list, then home.
  ASSERT_TRUE(w.press("Back")) << w.app->process.state() << " exit " << w.app->process.exitCode() << "\n"
                               << w.log().right(8000).constData();
  ASSERT_TRUE(w.shows("Search past sessions...")) << w.app->texts().toStdString();
  const qsizetype homes = w.log().count("home shows home");
  ASSERT_TRUE(w.press("Home"));
  ASSERT_TRUE(waitUntil([&] { return w.log().count("home shows home") > homes; }, 20000))
      << w.log().right(3000).constData();
  spin(300);
  w.shot("history_home");
}

}  // namespace e2e
