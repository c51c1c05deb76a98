// Fakes for driving one heads-up display session without a core, a display or a clock: a pipeline
// whose streams the test feeds, a scheduler whose time and frames the test moves, a window manager
// that records requests, a diagram that records calls, and an answer service whose streams the
// test feeds.
#pragma once

#include "test_loop.h"

#include "app_dirs.h"
#include "components/session/hud_session.h"
#include "model/session_journal.h"
#include "object_store.h"
#include "window_manager/window_manager.h"

#include <engine/clock.h>

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

namespace hud_test {

using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

// One log for every fake, so a test can check the order across them.
struct CallLog {
  // Entries stand in the order the fakes made their calls. Tests compare whole slices of this
  // list, so a new log line in any fake can break an exact match elsewhere.
  QStringList calls;
  void add(const QString& c) { calls << c; }
  // Matches by prefix, and each match adds 1 because a bool converts to 0 or 1. "pipeline.start"
  // therefore also counts "pipeline.startRemoteMic 1"; pass enough text to tell such calls apart.
  int count(const QString& prefix) const {
    int n = 0;
    for (const QString& c : calls) n += c.startsWith(prefix);
    return n;
  }
};

// The test pushes into the public controllers and the session listens to the streams they hand
// out. Starting and stopping go to the shared log, where their order against other fakes matters;
// notices, tokens and controls go to lists of their own, where their content matters.
class FakePipeline : public native::PipelineHandle {
 public:
  // The log is borrowed, not owned, and has to outlive the pipeline.
  explicit FakePipeline(CallLog* log) : log_(log) {}
  engine::StreamController<native::AudioTurnChunk> turns;
  engine::StreamController<native::SessionEndChunk> ends;
  QStringList notices;
  QStringList tokens;
  // The throw comes before the text is stored, so notices holds just the texts that got through.
  // throwOnControls works the same way for controlsSent.
  bool throwOnNotice = false;
  // The phone's side: its events, its audio counters and the controls it was sent.
  engine::StreamController<native::RemoteEventChunk> companion;
  // Called afresh for each remoteAudioStatus(), so a test can replace it midway or let it return
  // changing counters.
  std::function<native::RemoteAudioStatus()> audioStatus = [] { return native::RemoteAudioStatus{}; };
  std::vector<QList<native::RemoteControl>> controlsSent;
  bool throwOnControls = false;

  void companionAddIce(const QString&) override {}
  QCoro::Task<QString> companionAnswer(const QString&) override { co_return QString(); }
  void companionClose() override {}
  int companionOpened = 0;
  engine::Stream<native::RemoteEventChunk> companionEvents() override {
    // Counts how often the event stream was asked for, so a test can tell a reopened stream from
    // one that stayed open.
    ++companionOpened;
    return companion.stream();
  }
  engine::Stream<QString> companionLocalIce() override { return {}; }
  native::RemoteAudioStatus remoteAudioStatus() override { return audioStatus(); }
  engine::Stream<native::SessionEndChunk> watchSessionEnd() override { return ends.stream(); }
  void sendRemoteNotice(const QString& text) override {
    if (throwOnNotice) throw native::CoreException("no phone");
    notices << text;
  }
  void setRemoteControls(const QList<native::RemoteControl>& controls) override {
    if (throwOnControls) throw native::CoreException("no phone");
    controlsSent.push_back(controls);
  }
  void setSessionToken(const QString& token) override { tokens << token; }
  // The three ways to start return the same turns stream, so say() reaches the session whichever
  // one it used. startMicOnly differs in that it leaves no log entry.
  engine::Stream<native::AudioTurnChunk> start() override {
    log_->add("pipeline.start");
    return turns.stream();
  }
  engine::Stream<native::AudioTurnChunk> startMicOnly() override { return turns.stream(); }
  engine::Stream<native::AudioTurnChunk> startRemoteMic(bool headphones) override {
    log_->add(QStringLiteral("pipeline.startRemoteMic %1").arg(headphones));
    return turns.stream();
  }
  void stop() override { log_->add("pipeline.stop"); }

  // A chunk carries either a turn or an error text. This sends a turn with the error empty; a test
  // that wants the error adds the chunk to turns itself.
  void say(const QString& speaker, const QString& text, bool isFinal = true) {
    turns.add(native::AudioTurnChunk{native::AudioTurn{speaker, text, isFinal}, std::nullopt});
  }

 private:
  CallLog* log_;
};

// Time stands still until the test moves it (the program's clock reads it while this lives);
// frames end when the test says so.
class FakeScheduler : public HudScheduler {
 public:
  QDateTime base = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
  std::int64_t t = 0;
  int framesRun = 0;
  // Both readings derive from t, so the date and the running count cannot drift apart: after
  // advance(1500) the date reads 10:00:01.500 and the count 1500.
  engine::TestClock clock{[this] { return base.addMSecs(t); }, [this] { return t; }};

  TimerId startTimer(int ms, std::function<void()> fn) override {
    // The deadline is stored as an absolute time, so a timer of 100 ms started at t = 250 is due
    // at 350. Ids begin at 1 and are not reused, so cancelling a timer that has already fired
    // erases nothing.
    timers_[++next_] = {t + ms, std::move(fn)};
    return next_;
  }
  void cancelTimer(TimerId id) override { timers_.erase(id); }
  void afterFrame(std::function<void()> fn) override { frameCallbacks_.push_back(std::move(fn)); }
  // With autoFrames a frame ends on the next loop turn; without, only when the test calls frame().
  bool autoFrames = true;
  QCoro::Task<void> nextFrame() override {
    // The event is shared between the waiting coroutine and whoever sets it, so neither side is
    // left with a dangling pointer if the other goes first.
    auto e = std::make_shared<engine::OnceEvent>();
    if (autoFrames)
      QTimer::singleShot(0, [e] { e->set(); });
    else
      frameWaiters_.push_back(e);
    auto w = engine::waitFor(e);
    co_await w;
  }

  // Ends one frame: the end-of-frame callbacks, then whoever waits for a frame.
  void frame() {
    ++framesRun;
    // The list is moved out before it runs, so a callback that asks for another end-of-frame
    // callback gets it in the next frame and the loop's iterators stay valid.
    auto callbacks = std::move(frameCallbacks_);
    for (auto& fn : callbacks) fn();
    // Taken after the callbacks have run: with autoFrames off, a wait that begins inside one of
    // them is released by this same frame.
    auto waiters = std::move(frameWaiters_);
    for (auto& w : waiters) w->set();
  }
  // Waiters released through autoFrames are not seen here, because they hang on a Qt timer and not
  // in frameWaiters_.
  bool framePending() const { return !frameCallbacks_.empty() || !frameWaiters_.empty(); }
  // Fires the timers due up to and including the target time, earliest first, and looks again
  // after each one. A callback that restarts itself every 100 ms thus runs at 100 and 200 within
  // advance(250), and its third run stays pending at 300.
  void advance(std::int64_t ms) {
    const std::int64_t end = t + ms;
    while (true) {
      auto due = timers_.end();
      // The map is ordered by id and the comparison is strict, so of two timers with the same
      // deadline the one started first fires first.
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.at <= end && (due == timers_.end() || it->second.at < due->second.at)) due = it;
      if (due == timers_.end()) break;
      // Time moves to the timer's own deadline before its callback runs, so the callback reads the
      // moment it was due and its new timers count from there.
      t = due->second.at;
      // The function is moved out and the entry erased before the call, because the callback may
      // start or cancel timers and would otherwise change the map under a live iterator. A fired
      // timer is also gone by the time its callback looks.
      auto fn = std::move(due->second.fn);
      timers_.erase(due);
      fn();
    }
    // Time ends at the full distance even when the last timer was due earlier or none was due.
    t = end;
  }

 private:
  struct Timer {
    std::int64_t at;
    std::function<void()> fn;
  };
  std::map<TimerId, Timer> timers_;
  TimerId next_ = 0;
  std::vector<std::function<void()>> frameCallbacks_;
  std::vector<std::shared_ptr<engine::OnceEvent>> frameWaiters_;
};

// The overrides record requests as text and do not touch the real window. The exception is
// setPreventClose, which also reaches the base class.
class FakeWindowManager : public window_manager::WindowManager {
 public:
  FakeWindowManager(QWidget* window, CallLog* log) : WindowManager(window), log_(log) {}
  bool holdReady = false;  // waitUntilReadyToShow completes only on release()
  std::shared_ptr<engine::OnceEvent> ready = std::make_shared<engine::OnceEvent>();

  QCoro::Task<void> waitUntilReadyToShow(std::optional<window_manager::WindowOptions>) override {
    log_->add("wm.waitUntilReadyToShow");
    // Completes without suspending unless the test holds it. The entry is logged before the wait,
    // so a held setup still shows that it was asked for.
    if (holdReady) {
      auto w = engine::waitFor(ready);
      co_await w;
    }
  }
  void setTitleBarStyle(window_manager::TitleBarStyle s, bool buttons) override {
    // The bools in these entries are formatted as 1 and 0, so a hidden title bar with buttons
    // reads "wm.titleBar hidden 1".
    log_->add(QStringLiteral("wm.titleBar %1 %2")
                  .arg(s == window_manager::TitleBarStyle::hidden ? "hidden" : "normal")
                  .arg(buttons));
  }
  void setMovable(bool m) override { log_->add(QStringLiteral("wm.movable %1").arg(m)); }
  void setHasShadow(bool s) override { log_->add(QStringLiteral("wm.shadow %1").arg(s)); }
  void setAlwaysOnTop(bool t) override { log_->add(QStringLiteral("wm.onTop %1").arg(t)); }
  void setResizable(bool r) override { log_->add(QStringLiteral("wm.resizable %1").arg(r)); }
  void setMinimumSize(QSize s) override { log_->add(QStringLiteral("wm.min %1x%2").arg(s.width()).arg(s.height())); }
  void setMaximumSize(QSize s) override { log_->add(QStringLiteral("wm.max %1x%2").arg(s.width()).arg(s.height())); }
  void setBounds(QRect b) override {
    log_->add(QStringLiteral("wm.bounds %1,%2 %3x%4").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height()));
  }
  void setSize(QSize s) override { log_->add(QStringLiteral("wm.size %1x%2").arg(s.width()).arg(s.height())); }
  void centreOnPointerDisplay() override { log_->add("wm.centreOnPointerDisplay"); }
  void setPreventClose(bool p) override {
    log_->add(QStringLiteral("wm.preventClose %1").arg(p));
    // The base class has to know the flag too, because a test calls the real close() and relies on
    // it to tell the listeners and leave the window standing.
    WindowManager::setPreventClose(p);
  }
  // Only noted: the widget stays alive, so a test can go on using the session after the window was
  // to be destroyed.
  void destroy() override { log_->add("wm.destroy"); }

 private:
  CallLog* log_;
};

// Answer streams the test feeds, one controller per request.
struct FakeAnswers {
  std::vector<engine::StreamController<native::ChatChunk>> streams;
  std::vector<QString> requests;
  std::vector<QStringList> images;
  QString screenText;
  int screenTextCalls = 0;
  std::unique_ptr<answers::LlmService> service;

  FakeAnswers() {
    answers::LlmService::NativeCalls calls;
    // The closure captures this, so the object has to stay where it was built for as long as the
    // service is used.
    calls.llmStreamPrompt = [this](const QString&, const QString& json, const QStringList& imgs,
                                   const std::optional<QString>& model) -> engine::Stream<native::ChatChunk> {
      // The presence of a model tells the two kinds of request apart. This kind gets a stream
      // already filled and closed, and is kept out of requests and streams, so last() still means
      // the latest answer.
      if (model) {  // the screen-text extraction
        ++screenTextCalls;
        engine::StreamController<native::ChatChunk> c;
        c.add(native::ChatChunk{screenText, std::nullopt});
        c.close();
        return c.stream();
      }
      requests.push_back(json);
      images.push_back(imgs);
      // Growing the vector can move the controllers, so do not keep a reference from last() across
      // another request.
      streams.emplace_back();
      return streams.back().stream();
    };
    service = std::make_unique<answers::LlmService>(calls, [] { return std::optional<QString>("token"); });
  }
  // Needs at least one answer request to have arrived. Spawn the request and let the loop run
  // before calling this, chunk() or fail(), since back() on an empty vector is undefined.
  engine::StreamController<native::ChatChunk>& last() { return streams.back(); }
  void chunk(const QString& text) { last().add(native::ChatChunk{text, std::nullopt}); }
  void fail(const QString& message) { last().add(native::ChatChunk{QString(), message}); }
};

// A database in a directory of its own, open as the guest's for the test's length.
class TempDatabase {
 public:
  TempDatabase() {
    // The directories are redirected before the store is reset and opened, so the database file
    // lands in the temporary directory and not among the user's data.
    setAppDirsOverrides({dir.path(), dir.path() + "/docs", {}});
    runTask(resetObjectStoreForTesting());
    db = runTask(openObjectStoreForUser(std::nullopt));
  }
  ~TempDatabase() {
    // The handle is dropped before the reset and the redirection is lifted last. The directory
    // itself goes after this body, as a member, when nothing here holds the database any more.
    db.reset();
    runTask(resetObjectStoreForTesting());
    setAppDirsOverrides({});
  }
  std::vector<Session> sessions() {
    auto read = db->readTxn([](objectdb::Txn& txn) { return txn.getAll<Session>(); });
    return runTask(std::move(read));
  }
  // The session as its checkpoints keep it (none before the first one).
  std::optional<Session> checkpointed(const QString& sessionId) {
    // Reads the journal entries of one session and hands them to the decoder by part name. It runs
    // in a single transaction, so the head and the parts it refers to come from the same state.
    auto read = db->readTxn([sessionId](objectdb::Txn& txn) {
      QHash<QString, QByteArray> parts;
      QByteArray head;
      for (const JournalEntry& e : txn.getAll<JournalEntry>()) {
        if (e.sessionId != sessionId) continue;
        // Keys are the session id, a separator and the part name. With "sess-1" the cut is at 7,
        // so "sess-1/sync" gives "sync".
        const QString part = e.key.mid(sessionId.size() + 1);
        if (part == QLatin1String(journal::kHead)) head = e.data;
        parts.insert(part, e.data);
      }
      // Without a head there is nothing to decode, even if other entries of the session exist,
      // such as a sync mark.
      return head.isEmpty() ? std::nullopt : journal::decodeHead(head, parts);
    });
    return runTask(std::move(read));
  }
  std::vector<JournalEntry> journalEntries() {
    auto read = db->readTxn([](objectdb::Txn& txn) { return txn.getAll<JournalEntry>(); });
    return runTask(std::move(read));
  }
  // Makes every later write fail as on a database that turned read-only, or writable again.
  void setReadOnly(bool readOnly) {
    auto set = db->readTxn([readOnly](objectdb::Txn& txn) {
      // Sent through a read transaction, which still works while writes are refused, so the same
      // call can lift the block again. Reads go on meanwhile, and a test can check what is stored.
      txn.pragma(QStringLiteral("query_only"), readOnly ? QStringLiteral("1") : QStringLiteral("0"));
    });
    runTask(std::move(set));
  }
  void putSettings(AppSettings s) {
    // The settings go under id 0 whatever id the caller's copy carried.
    s.isarId = 0;
    auto write = db->writeTxn([s](objectdb::WriteTxn& txn) mutable { txn.put(s); });
    runTask(std::move(write));
  }
  QTemporaryDir dir;
  ObjectDatabase db;
};

// A view that records what the state asked of it and publishes boxes the test sets.
class FakeView : public HudSession::View {
 public:
  explicit FakeView(CallLog* log) : log_(log) {}
  std::vector<HotBox> boxes;
  int refreshes = 0;
  QSizeF size{1432, 892};
  // showSessionEnded() stays suspended until the test sets this, which plays the part of the user
  // closing the dialog.
  std::shared_ptr<engine::OnceEvent> dialogClosed = std::make_shared<engine::OnceEvent>();
  bool dialogShown = false;

  void refresh() override { ++refreshes; }
  std::vector<HotBox> hotBoxes() override { return boxes; }
  std::optional<QSizeF> logicalSize() override { return size; }
  void followTranscript() override {}
  void followAnswer(bool) override {}
  void showTurn(int i, bool animate) override { log_->add(QStringLiteral("view.showTurn %1 %2").arg(i).arg(animate)); }
  void hideForCapture(bool hidden) override { log_->add(QStringLiteral("view.hide %1").arg(hidden)); }
  QCoro::Task<void> showSessionEnded() override {
    log_->add("view.sessionEnded");
    // Set before the wait, so a test can wait for the dialog to appear and then close it.
    dialogShown = true;
    auto w = engine::waitFor(dialogClosed);
    co_await w;
  }
  void goRoot() override { log_->add("view.goRoot"); }

 private:
  CallLog* log_;
};

// One session wired to the fakes.
struct Rig {
  // adjust changes the page's arguments and dependencies before the session is made.
  explicit Rig(InterviewType type = InterviewType::technical, bool withDatabase = true,
               std::function<void(LivePageArgs&, HudSession::Deps&)> adjust = {}) {
    // Created before the session, whose database callback reads it. Without one the callback
    // returns null, and the tests use that as a session with no store.
    if (withDatabase) database = std::make_unique<TempDatabase>();
    window = std::make_unique<QWidget>();
    wm = std::make_unique<FakeWindowManager>(window.get(), &log);
    config = std::make_shared<LaunchConfig>(QStringLiteral("Backend round"), type);
    auto p = std::make_shared<FakePipeline>(&log);
    // A borrowed pointer: ownership goes to the session with the arguments, so it is good only
    // while the session keeps its share. The same holds for scheduler.
    pipeline = p.get();
    LivePageArgs args;
    args.config = config;
    args.handle = p;
    args.sessionId = args.pipelineSessionId = QStringLiteral("sess-1");
    HudSession::Deps deps;
    auto s = std::make_shared<FakeScheduler>();
    scheduler = s.get();
    deps.scheduler = s;
    // The callbacks below read the rig's fields at the time of the call, so a test can change
    // metrics, failures or the token after the session exists.
    deps.native.currentMonitorMetrics = [this] {
      if (monitorThrows) throw native::CoreException("no monitor");
      return metrics;
    };
    deps.native.setClickThroughMode = [this](bool on) { log.add(QStringLiteral("native.clickThrough %1").arg(on)); };
    deps.native.setHotRect = [this](std::uint32_t i, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
      hotRectCalls.push_back({i, HotRectSlot{x, y, w, h}});
    };
    deps.native.captureScreenshot = [this]() -> QCoro::Task<native::Bytes> {
      // Counted before the failure is thrown, so captures includes the attempts that failed.
      ++captures;
      if (captureFails) throw native::CoreException("no display");
      co_return native::Bytes(QByteArray("jpeg"));
    };
    FakeWindowManager* w = wm.get();
    deps.windowManager = [w] { return static_cast<window_manager::WindowManager*>(w); };
    deps.database = [this] { return database ? database->db : nullptr; };
    deps.microphoneAllowed = [this]() -> QCoro::Task<bool> { co_return microphoneAllowed; };
    deps.syncOnFinish = [this](Session s, bool upload) -> QCoro::Task<bool> {
      // Recorded before the hold, so a test can see that a sync has begun while its result is
      // still kept back.
      synced.push_back({s, upload});
      if (holdSync) {
        auto w = engine::waitFor(syncRelease);
        co_await w;
      }
      co_return !syncFails;
    };
    deps.registerHotKey = [this](const HotKey& key, std::function<void()> fn) -> QCoro::Task<void> {
      // The number is the index this handler is about to take in hotKeyHandlers, read before the
      // push: the first registration logs "hotkey.register 0" and can be triggered through
      // hotKeyHandlers[0].
      log.add("hotkey.register " + key.identifier.left(0) + QString::number(hotKeyHandlers.size()));
      hotKeyHandlers.push_back(std::move(fn));
      co_return;
    };
    deps.unregisterHotKey = [this](const HotKey&) { log.add("hotkey.unregister"); };
    deps.llm = answers.service.get();
    deps.diagramParser = [this](const QString& source) -> native::DiagramLayout {
      // Logged before the failure, so rejected sources show up in the log as well.
      log.add("diagram.parse " + source);
      if (source.contains("not a diagram")) throw native::CoreException("Parse error on line 1");
      return native::DiagramLayout{};
    };
    deps.account = &account;
    deps.accountToken = [this] { return accountToken; };
    // Runs after the defaults are in place, so it can replace any of them, and before they are
    // moved into the session.
    if (adjust) adjust(args, deps);
    session = std::make_unique<HudSession>(std::move(args), std::move(deps));
    view = std::make_unique<FakeView>(&log);
  }
  // The session goes first, while the view, the window manager, the account and the log it holds
  // pointers to still exist.
  ~Rig() { session.reset(); }

  void start() {
    session->initState(view.get());
    spin(20);
  }
  // Attaches to the default 2880 x 1800 monitor at 192 dpi and lets the settle run out.
  void attach() {
    start();
    // A frame's callback may ask for another frame, so frames are run until none is pending, with
    // a limit of five so that a session that keeps asking cannot hang the test.
    for (int i = 0; i < 5 && scheduler->framePending(); ++i) scheduler->frame();
    spin(10);
  }
  void say(const QString& text, const QString& speaker = QStringLiteral("Interviewer")) {
    pipeline->say(speaker, text);
    spin(10);
  }
  std::vector<Session> stored() { return database ? database->sessions() : std::vector<Session>{}; }

  // Declared first and so destroyed last, because the fakes below keep a pointer to it.
  CallLog log;
  std::unique_ptr<TempDatabase> database;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<FakeWindowManager> wm;
  LaunchConfigRef config;
  FakePipeline* pipeline = nullptr;
  FakeScheduler* scheduler = nullptr;
  FakeAnswers answers;
  engine::ChangeNotifier account;
  std::optional<QString> accountToken;
  // 192 dpi is twice the usual 96, so in logical units this monitor measures 1440 x 900. The
  // window positions the tests expect follow from that size.
  native::MonitorMetrics metrics{0, 0, 2880, 1800, 192};
  bool monitorThrows = false;
  std::vector<std::pair<std::uint32_t, HotRectSlot>> hotRectCalls;
  std::vector<std::pair<Session, bool>> synced;
  bool holdSync = false;
  bool syncFails = false;  // the sync reports that it did not go through
  std::shared_ptr<engine::OnceEvent> syncRelease = std::make_shared<engine::OnceEvent>();
  std::vector<std::function<void()>> hotKeyHandlers;
  int captures = 0;
  bool captureFails = false;
  bool microphoneAllowed = true;
  std::unique_ptr<FakeView> view;
  std::unique_ptr<HudSession> session;
};

}  // namespace hud_test
