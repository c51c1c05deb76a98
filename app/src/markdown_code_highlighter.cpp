/*
 * Turns the text of a code block into a tree of coloured runs. The engine lives on a worker
 * thread; the cache, the pending set and the waiters belong to the UI thread, so neither side
 * needs a lock. A request goes through schedule() to the worker, and the finished tree is posted
 * back to arrived(), which caches it, wakes the waiting coroutines and notifies the views. When
 * the engine cannot be loaded, the same path delivers plain trees.
 */
#include "markdown_code_highlighter.h"

#include "highlight_engine/highlight_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QThread>
#include <QCoreApplication>

#include <dlfcn.h>

#include <array>
#include <coroutine>
#include <utility>

Q_LOGGING_CATEGORY(lcHighlighter, "vantrelle.highlighter")

namespace {

// The script engine's library, opened once from the folder this program's own library was loaded
// from; null with `why` set when it is missing, out of date or fails to load.
std::unique_ptr<highlight_engine::Engine> openEngine(QString* why) {
  // dladdr maps the address of this function to the library that contains it, which gives the
  // folder without relying on the working directory or a search path.
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&openEngine), &self) || !self.dli_fname) {
    *why = QStringLiteral("the program's own folder is unknown");
    return nullptr;
  }
  const QString path =
      QFileInfo(QFile::decodeName(self.dli_fname)).dir().filePath(QLatin1String(highlight_engine::kLibraryFile));
  // RTLD_NOW resolves the library's functions here, so a missing one shows up as a load error
  // instead of in a later call. RTLD_LOCAL keeps its symbols out of the lookup of other libraries.
  void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* e = dlerror();
    *why = QStringLiteral("%1 could not be loaded: %2").arg(path, QString::fromLocal8Bit(e ? e : "unknown error"));
    return nullptr;
  }
  using VersionFn = std::int32_t (*)();
  using NewFn = highlight_engine::Engine* (*)();
  auto version = reinterpret_cast<VersionFn>(dlsym(library, "vantrelle_highlight_interface_version"));
  auto make = reinterpret_cast<NewFn>(dlsym(library, "vantrelle_highlight_engine_new"));
  // The order matters: the version is asked only when both symbols exist, and make() runs only
  // after the version matches, since a different interface would make calls through Engine
  // undefined.
  if (!version || !make || version() != highlight_engine::kInterfaceVersion) {
    *why = QStringLiteral("%1 is not the engine this program was built with").arg(path);
    return nullptr;  // left loaded: its code may not be run, and unloading it is no safer
  }
  return std::unique_ptr<highlight_engine::Engine>(make());
}

// An exact, case-sensitive match; table rows with an empty scope are passed over.
std::optional<QColor> lookupScope(QStringView scope) {
  for (const auto& e : code_style::kScopeColors) {
    if (e.scope[0] && scope == QLatin1String(e.scope)) return QColor::fromRgb(e.color);
  }
  return std::nullopt;
}

StyledRun plainRoot(const QString& code) {
  StyledRun root;
  root.color = CodeSyntaxHighlighter::kBaseColor;
  if (!code.isEmpty()) root.children.push_back(StyledRun{code, std::nullopt, {}});
  return root;
}

// Walks the tree depth first, handing each run's resolved colour down to its children.
// Neighbouring leaves of equal colour are joined, so "a" and "b" in the base colour give one span
// "ab". Text on a run that has children is not read, so text belongs in leaves.
void flatten(const StyledRun& run, const QColor& inherited, std::vector<StyledSpan>& out) {
  const QColor color = run.color.value_or(inherited);
  if (run.children.empty()) {
    if (run.text.isEmpty()) return;
    if (!out.empty() && out.back().color == color)
      out.back().text += run.text;
    else
      out.push_back({run.text, color});
    return;
  }
  for (const auto& child : run.children) flatten(child, color, out);
}

}  // namespace

// The engine and everything it touches live on the worker thread.
class CodeSyntaxHighlighter::Worker : public QObject {
 public:
  // Opens the engine's library and makes the engine on first use; false when either fails.
  bool ensureEngine() {
    // One attempt per process: after a failure each later call returns false at once, without
    // opening the library or logging again.
    if (tried_) return ready_;
    tried_ = true;
    QString why;
    engine_ = openEngine(&why);
    // An engine can be created and still report a failure of its own; it is then dropped like one
    // that did not load.
    if (engine_ && !engine_->failure().isEmpty()) why = engine_->failure();
    if (!engine_ || !why.isEmpty()) {
      qCWarning(lcHighlighter).noquote() << "highlighter unavailable (" + why + "); code is shown plain";
      engine_.reset();
      return false;
    }
    languages_ = engine_->languages();
    ready_ = true;
    return ready_;
  }

  const QStringList& languages() const { return languages_; }

  StyledRun highlight(const QString& code) {
    if (!ensureEngine() || code.isEmpty() || code.size() > kMaxHighlightLength) return plainRoot(code);
    QString error;
    const QString json = engine_->tokenize(code, &error);
    if (!error.isEmpty()) {
      qCWarning(lcHighlighter) << "highlighting failed:" << error;
      return plainRoot(code);
    }
    // The engine returns a flat array: a string is text, 1 followed by a string opens a scope, and
    // another number closes the innermost one. So ["a", 1, "keyword", "if", 0, "b"] gives the root
    // the leaf "a", a node holding "if", and the leaf "b".
    const QJsonArray tokens = QJsonDocument::fromJson(json.toUtf8()).array();
    StyledRun root;
    root.color = kBaseColor;
    std::vector<StyledRun*> stack{&root};
    for (qsizetype i = 0; i < tokens.size(); ++i) {
      const QJsonValue t = tokens.at(i);
      if (t.isString()) {
        stack.back()->children.push_back(StyledRun{t.toString(), std::nullopt, {}});
      } else if (t.toInt() == 1 && i + 1 < tokens.size()) {
        StyledRun node;
        node.color = colorForScope(tokens.at(++i).toString());
        stack.back()->children.push_back(std::move(node));
        // The pointers on the stack stay valid because children are added only to the innermost
        // open run: a parent's vector does not grow, and so does not move its elements, until the
        // child has been popped.
        stack.push_back(&stack.back()->children.back());
      } else if (stack.size() > 1) {
        // The size check keeps the root on the stack, so a surplus close is ignored.
        stack.pop_back();
      }
    }
    return root;
  }

 private:
  std::unique_ptr<highlight_engine::Engine> engine_;
  QStringList languages_;
  bool tried_ = false;
  bool ready_ = false;
};

CodeSyntaxHighlighter::CodeSyntaxHighlighter()
    : thread_(new QThread()), worker_(new Worker()), context_(new QObject()) {
  thread_->setObjectName(QStringLiteral("code highlighter"));
  worker_->moveToThread(thread_);
  thread_->start(QThread::LowPriority);
  // The worker's engine goes before the application: the thread ends with it.
  qAddPostRoutine([] {
    auto& self = shared();
    // The worker is deleted on its own thread, where the engine was made, and the blocking call
    // makes sure this is done before the thread is told to quit.
    QMetaObject::invokeMethod(
        self.worker_, [w = self.worker_] { delete w; }, Qt::BlockingQueuedConnection);
    self.thread_->quit();
    self.thread_->wait();
  });
}

CodeSyntaxHighlighter& CodeSyntaxHighlighter::shared() {
  static CodeSyntaxHighlighter* instance = new CodeSyntaxHighlighter();  // lives for the process
  return *instance;
}

// The lambda can capture a local by reference because the call blocks until it has run. Calling
// this from the worker thread itself would deadlock.
bool CodeSyntaxHighlighter::engineReady() {
  bool ready = false;
  QMetaObject::invokeMethod(
      worker_, [&] { ready = worker_->ensureEngine(); }, Qt::BlockingQueuedConnection);
  return ready;
}

QStringList CodeSyntaxHighlighter::languages() {
  QStringList names;
  QMetaObject::invokeMethod(
      worker_,
      [&] {
        worker_->ensureEngine();
        names = worker_->languages();
      },
      Qt::BlockingQueuedConnection);
  return names;
}

// Also runs on the worker while a tree is built, so it must keep to constant data and leave the
// members alone.
std::optional<QColor> CodeSyntaxHighlighter::colorForScope(const QString& scope) {
  if (auto c = lookupScope(scope)) return c;
  // Tiered scopes ("title.function", "meta.prompt") are the classes "title function_": the
  // first tier is the class the table names.
  const qsizetype dot = scope.indexOf(QLatin1Char('.'));
  if (dot > 0) return lookupScope(QStringView(scope).left(dot));
  return std::nullopt;
}

// True also for blocks that are never queued, empty or over the length limit: their plain tree is
// the final answer.
bool CodeSyntaxHighlighter::isReady(const QString& code) const {
  return code.isEmpty() || code.size() > kMaxHighlightLength || cache_.contains(code);
}

std::shared_ptr<const StyledRun> CodeSyntaxHighlighter::format(const QString& code) {
  if (auto it = cache_.constFind(code); it != cache_.constEnd()) return *it;
  if (code.isEmpty() || code.size() > kMaxHighlightLength) return std::make_shared<const StyledRun>(plainRoot(code));
  schedule(code);
  return std::make_shared<const StyledRun>(plainRoot(code));
}

// A block already on its way is not queued twice. The lambda holds its own copy of the text, and
// the result goes through context_ so that arrived() runs on the UI thread.
void CodeSyntaxHighlighter::schedule(const QString& code) {
  if (pending_.contains(code)) return;
  pending_.insert(code);
  QMetaObject::invokeMethod(
      worker_,
      [this, code] {
        auto tree = std::make_shared<const StyledRun>(worker_->highlight(code));
        QMetaObject::invokeMethod(
            context_, [this, code, tree] { arrived(code, tree); }, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void CodeSyntaxHighlighter::arrived(const QString& code, std::shared_ptr<const StyledRun> tree) {
  pending_.remove(code);
  constexpr qsizetype kCacheChars = 2 * 1024 * 1024;
  // The budget counts source characters, not the size of the trees. When the next block would
  // exceed 2,097,152 characters the whole cache is dropped; with blocks of at most 20,000
  // characters, that takes more than 100 of them.
  if (cachedChars_ + code.size() > kCacheChars) {
    cache_.clear();
    cachedChars_ = 0;
  }
  cache_.insert(code, tree);
  cachedChars_ += code.size();
  // The tree is cached before anyone is woken, since waiters and views come back through format().
  // take() empties the entry first, so a wait added during the loop is kept for a later arrival.
  for (auto& wake : waiters_.take(code)) wake();
  highlighted_.notifyListeners();
}

// Suspends a coroutine until its wake function is called. The resume is queued on the
// application's event loop, so the coroutine does not run inside arrived() while that is still
// working through its waiters.
struct TreeAwaiter {
  std::function<void(std::function<void()>)> enqueue;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    enqueue([h] {
      QMetaObject::invokeMethod(
          qApp, [h] { h.resume(); }, Qt::QueuedConnection);
    });
  }
  void await_resume() const noexcept {}
};

// Made outside the coroutine: a lambda inside one that copies a parameter miscounts it (GCC 12).
TreeAwaiter CodeSyntaxHighlighter::arrival(const QString& code) {
  return TreeAwaiter{[this, code](std::function<void()> wake) { waiters_[code].push_back(std::move(wake)); }};
}

// Scheduling before waiting loses no wake-up: the arrival is a queued event on this same thread
// and cannot run between the two calls. If the block is already pending, this just joins the other
// waiters.
QCoro::Task<std::shared_ptr<const StyledRun>> CodeSyntaxHighlighter::formatAsync(QString code) {
  if (!isReady(code)) {
    schedule(code);
    co_await arrival(code);
  }
  co_return format(code);
}

std::vector<StyledSpan> CodeSyntaxHighlighter::spans(const StyledRun& root) {
  std::vector<StyledSpan> out;
  flatten(root, kBaseColor, out);
  return out;
}

// Ranges are laid end to end in UTF-16 units, as QTextLayout counts: spans "int" and " x" give
// start 0, length 3 and start 3, length 2. They fit only the exact text the tree was made from.
QVector<QTextLayout::FormatRange> CodeSyntaxHighlighter::formatRanges(const StyledRun& root) {
  QVector<QTextLayout::FormatRange> ranges;
  int pos = 0;
  for (const auto& span : spans(root)) {
    QTextLayout::FormatRange r;
    r.start = pos;
    r.length = int(span.text.size());
    r.format.setForeground(span.color);
    ranges.push_back(r);
    pos += r.length;
  }
  return ranges;
}
