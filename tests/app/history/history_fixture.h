// A private data directory with the guest database open, fake outside services, and helpers to
// store sessions and answer dialogs.
#pragma once

#include "app_dirs.h"
#include "components/post_sessions/history_services.h"
#include "components/ui/app_dialog.h"
#include "components/ui/navigator.h"
#include "components/ui/premium_button.h"
#include "fonts_icons.h"
#include "object_store.h"
#include "test_loop.h"
#include "theme.h"

#include <engine/clock.h>
#include <engine/task.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace history_test {

using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

// One list for the whole test program: a static inside an inline function is shared by every
// source that includes this header, so SetUp has to empty it between tests.
inline QStringList& logLines() {
  static QStringList lines;
  return lines;
}
// A plain function because Qt takes the handler as a bare function pointer, which cannot carry a
// fixture. Messages are kept here and not passed on to the earlier handler.
inline void captureLog(QtMsgType, const QMessageLogContext&, const QString& msg) { logLines().append(msg); }

// Turns a task with a result into one without, so it can be handed to engine::spawn. The task is
// taken by value and so lives in this coroutine's frame until it finishes.
template <typename T>
QCoro::Task<void> drop(QCoro::Task<T> task) {
  co_await std::move(task);
}

inline QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// The texts go into the JSON as they are, so a band or summary holding a quote or backslash would
// break it. Both are filled in by one call, so a percent marker inside the band is not replaced by
// the summary.
inline QString review(int score, const QString& band = "mixed", const QString& summary = "Clear answers.") {
  return QStringLiteral(R"({"overallScore":%1,"performanceBand":"%2","summary":"%3"})").arg(score).arg(band, summary);
}

class HistoryFixture : public ::testing::Test {
 protected:
  // The directory override comes before the store is opened, so the database lands in the
  // temporary directory.
  void SetUp() override {
    registerAppFonts();
    AppColors::setActive(AppPalette::light());
    ASSERT_TRUE(dir.isValid());
    setAppDirsOverrides(AppDirsOverrides{dir.path() + "/support", dir.path() + "/Documents", {}});
    db = runTask(openObjectStoreForUser(std::nullopt));
    ASSERT_TRUE(db);
    resetHistoryServices();
    auto& s = historyServices();
    // Both lambdas read the members when called, so a test can change uid or token midway. They
    // hold a pointer to the fixture, which is why TearDown resets the services.
    s.account.uid = [this] { return uid; };
    s.account.proxyToken = [this] { return token; };
    logLines().clear();
    previous = qInstallMessageHandler(captureLog);
    host.resize(1100, 760);
  }
  // The window is hidden and pending events run while the services and the store are still there
  // for them.
  void TearDown() override {
    qInstallMessageHandler(previous);
    host.hide();
    spin(20);
    resetHistoryServices();
    runTask(resetObjectStoreForTesting());
    setAppDirsOverrides({});
    AppColors::setActive(AppPalette::light());
  }

  Session store(Session s) {
    runTask(sessions(currentDatabase()).put(s));
    return s;
  }
  // A null title leaves the field untouched, while an empty one is stored as empty. The end is 30
  // minutes after the start, so 9:00 gives 9:30; without a start there is no end either.
  Session make(const QString& title, InterviewType type = InterviewType::behavioral,
               std::optional<QString> company = std::nullopt, std::optional<QString> eval = std::nullopt,
               std::optional<QDateTime> start = at(2026, 5, 1, 9, 0)) {
    Session s;
    if (!title.isNull()) s.title = title;
    s.interviewType = type;
    s.companyName = company;
    s.evaluationJson = eval;
    s.startTime = start;
    if (start) s.endTime = start->addSecs(30 * 60);
    return s;
  }
  std::optional<Session> stored(objectdb::Id id) { return runTask(sessions(currentDatabase()).get(id)); }

  // The top route of the window's navigator when it is a dialog, else none.
  DialogRoute* dialog() { return dynamic_cast<DialogRoute*>(Navigator::of(&host)->top()); }
  template <typename W>
  W* topCard() {
    DialogRoute* d = dialog();
    return d ? d->findChild<W*>() : nullptr;
  }
  // Hidden buttons are passed over, so the window has to be shown before a label can be found.
  PremiumButton* button(QWidget* in, const QString& label) {
    if (!in) return nullptr;
    for (PremiumButton* b : in->findChildren<PremiumButton*>())
      if (b->props().label == label && b->isVisible()) return b;
    return nullptr;
  }
  bool press(QWidget* in, const QString& label) {
    if (!waitUntil([&] { return button(in, label) != nullptr; }, 2000)) return false;
    spin(250);  // the dialog's entry
    // Looked up again, since the button found before the wait may have been replaced or disabled
    // meanwhile.
    PremiumButton* b = button(in, label);
    if (!b || !b->isEnabled()) return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
  }
  QStringList logsWith(const QString& prefix) const { return logLines().filter(prefix); }

  // Declared before db, so it is destroyed after it and the files outlast the handle.
  QTemporaryDir dir;
  ObjectDatabase db;
  std::optional<QString> uid;
  std::optional<QString> token;
  QWidget host;
  // Null until SetUp installs the capture. Handing null back to Qt restores its default handler,
  // so TearDown also works after a SetUp that stopped early.
  QtMessageHandler previous = nullptr;
  engine::TestClock clock{[] { return at(2026, 5, 4, 10, 0); }};
};

}  // namespace history_test
