#include "markdown_code_highlighter.h"

#include <QFile>
#include <QHash>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QThread>
#include <QCoreApplication>

#include <array>
#include <coroutine>
#include <utility>

Q_LOGGING_CATEGORY(lcHighlighter, "vantrelle.highlighter")

namespace {

// Detects the language the way highlightAuto does (highest relevance wins, plain text wins a tie
// at the start, an earlier grammar wins other ties, a base language beats its superset); the
// library's own highlightAuto relies on a sort that QJSEngine gets wrong after an unshift.
// Then turns the token tree into a flat JSON list: a string is text, 1 followed by a scope opens
// a node, 0 closes it. One JSON string crosses into C++ instead of thousands of JS values.
constexpr auto kTokenize = R"JS(
(function (text) {
  var names = hljs.listLanguages();
  var result = null;
  for (var n = 0; n < names.length; ++n) {
    var lang = hljs.getLanguage(names[n]);
    if (!lang || lang.disableAutodetect) continue;
    var r = hljs.highlight(text, { language: names[n], ignoreIllegals: false });
    var best = result ? result.relevance : 0;
    if (r.relevance > best ||
        (result && r.relevance === best && hljs.getLanguage(result.language).supersetOf === r.language))
      result = r;
  }
  var out = [];
  if (!result) return JSON.stringify([text]);
  function walk(node) {
    if (typeof node === 'string') { out.push(node); return; }
    out.push(1, node.scope || '');
    var children = node.children || [];
    for (var i = 0; i < children.length; ++i) walk(children[i]);
    out.push(0);
  }
  var root = result._emitter.rootNode;
  var children = (root && root.children) || [];
  for (var i = 0; i < children.length; ++i) walk(children[i]);
  return JSON.stringify(out);
})
)JS";

// What the library expects of a newer JavaScript runtime: a silent `console` (QJSEngine has none
// without extensions) and the ES2015 Object.isFrozen that answers true for primitives and null.
// The engine also reads `{__proto__: null}` in a literal as an own property holding null, which
// the library's deep freeze then walks into: its property list is empty.
constexpr auto kPrelude = R"JS(
var console = { log: function () {}, warn: function () {}, error: function () {}, info: function () {}, debug: function () {} };
(function () {
  var isFrozen = Object.isFrozen;
  Object.isFrozen = function (o) {
    return (o === null || (typeof o !== 'object' && typeof o !== 'function')) ? true : isFrozen(o);
  };
  var ownNames = Object.getOwnPropertyNames;
  Object.getOwnPropertyNames = function (o) { return o === null || o === undefined ? [] : ownNames(o); };
})();
)JS";

// The QML compiler warns about the library's forward references to `let` variables, which run
// fine; those warnings are noise in the program's log.
QLoggingCategory::CategoryFilter gPreviousFilter = nullptr;
void quietCompilerFilter(QLoggingCategory* category) {
  if (gPreviousFilter) gPreviousFilter(category);
  if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) category->setEnabled(QtWarningMsg, false);
}

struct ScopeColor {
  const char* scope;
  QRgb color;
};

constexpr std::array<ScopeColor, 23> kScopeColors{{
    {"comment", 0x6A737D},
    {"quote", 0x6A737D},
    {"keyword", 0xC792EA},
    {"selector-tag", 0xC792EA},
    {"literal", 0xF78C6C},
    {"number", 0xF78C6C},
    {"symbol", 0xF78C6C},
    {"bullet", 0xF78C6C},
    {"string", 0xC3E88D},
    {"doctag", 0xC3E88D},
    {"title", 0x82AAFF},
    {"section", 0x82AAFF},
    {"selector-id", 0x82AAFF},
    {"type", 0x82AAFF},
    {"name", 0x82AAFF},
    {"link", 0x82AAFF},
    {"built_in", 0x89DDFF},
    {"builtin-name", 0x89DDFF},
    {"meta", 0x89DDFF},
    {"attr", 0xFFCB6B},
    {"variable", 0xFFCB6B},
    {"template-variable", 0xFFCB6B},
    {"", 0},  // sentinel, never matched
}};

std::optional<QColor> lookupScope(QStringView scope) {
  for (const auto& e : kScopeColors) {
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
  // Loads the engine on first use; false when it cannot load.
  bool ensureEngine() {
    if (tried_) return ready_;
    tried_ = true;
    QFile file(QStringLiteral(":/js/highlight_bundle.js"));
    if (!file.open(QIODevice::ReadOnly)) {
      qCWarning(lcHighlighter) << "highlighter bundle missing; code is shown plain";
      return false;
    }
    js_ = std::make_unique<QJSEngine>();
    js_->evaluate(QString::fromLatin1(kPrelude));
    QJSValue loaded = js_->evaluate(QString::fromUtf8(file.readAll()), file.fileName());
    if (loaded.isError()) {
      qCWarning(lcHighlighter) << "highlighter failed to load:" << loaded.toString() << "line"
                               << loaded.property(QStringLiteral("lineNumber")).toInt();
      return false;
    }
    tokenize_ = js_->evaluate(QString::fromLatin1(kTokenize));
    const QJSValue names = js_->evaluate(QStringLiteral("hljs.listLanguages()"));
    const int n = names.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < n; ++i) languages_ << names.property(quint32(i)).toString();
    ready_ = tokenize_.isCallable();
    return ready_;
  }

  const QStringList& languages() const { return languages_; }

  StyledRun highlight(const QString& code) {
    if (!ensureEngine() || code.isEmpty() || code.size() > kMaxHighlightLength) return plainRoot(code);
    const QJSValue json = tokenize_.call({QJSValue(code)});
    if (json.isError()) {
      qCWarning(lcHighlighter) << "highlighting failed:" << json.toString();
      return plainRoot(code);
    }
    const QJsonArray tokens = QJsonDocument::fromJson(json.toString().toUtf8()).array();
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
        stack.push_back(&stack.back()->children.back());
      } else if (stack.size() > 1) {
        stack.pop_back();
      }
    }
    return root;
  }

 private:
  std::unique_ptr<QJSEngine> js_;
  QJSValue tokenize_;
  QStringList languages_;
  bool tried_ = false;
  bool ready_ = false;
};

CodeSyntaxHighlighter::CodeSyntaxHighlighter()
    : thread_(new QThread()), worker_(new Worker()), context_(new QObject()) {
  gPreviousFilter = QLoggingCategory::installFilter(quietCompilerFilter);
  thread_->setObjectName(QStringLiteral("code highlighter"));
  worker_->moveToThread(thread_);
  thread_->start(QThread::LowPriority);
  // The worker's engine goes before the application: the thread ends with it.
  qAddPostRoutine([] {
    auto& self = shared();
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

std::optional<QColor> CodeSyntaxHighlighter::colorForScope(const QString& scope) {
  if (auto c = lookupScope(scope)) return c;
  // Tiered scopes ("title.function", "meta.prompt") are the classes "title function_": the
  // first tier is the class the table names.
  const qsizetype dot = scope.indexOf(QLatin1Char('.'));
  if (dot > 0) return lookupScope(QStringView(scope).left(dot));
  return std::nullopt;
}

bool CodeSyntaxHighlighter::isReady(const QString& code) const {
  return code.isEmpty() || code.size() > kMaxHighlightLength || cache_.contains(code);
}

std::shared_ptr<const StyledRun> CodeSyntaxHighlighter::format(const QString& code) {
  if (auto it = cache_.constFind(code); it != cache_.constEnd()) return *it;
  if (code.isEmpty() || code.size() > kMaxHighlightLength) return std::make_shared<const StyledRun>(plainRoot(code));
  schedule(code);
  return std::make_shared<const StyledRun>(plainRoot(code));
}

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
  if (cachedChars_ + code.size() > kCacheChars) {
    cache_.clear();
    cachedChars_ = 0;
  }
  cache_.insert(code, tree);
  cachedChars_ += code.size();
  for (auto& wake : waiters_.take(code)) wake();
  highlighted_.notifyListeners();
}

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
