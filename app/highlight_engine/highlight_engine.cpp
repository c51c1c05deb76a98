#include "highlight_engine.h"

#include <QFile>
#include <QJSEngine>
#include <QLoggingCategory>

#include <memory>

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

class ScriptEngine final : public highlight_engine::Engine {
 public:
  ScriptEngine() {
    static const bool filtered = [] {
      gPreviousFilter = QLoggingCategory::installFilter(quietCompilerFilter);
      return true;
    }();
    (void)filtered;
    QFile file(QStringLiteral(":/js/highlight_bundle.js"));
    if (!file.open(QIODevice::ReadOnly)) {
      failure_ = QStringLiteral("the highlight.js bundle is missing");
      return;
    }
    js_.evaluate(QString::fromLatin1(kPrelude));
    const QJSValue loaded = js_.evaluate(QString::fromUtf8(file.readAll()), file.fileName());
    if (loaded.isError()) {
      failure_ = QStringLiteral("highlight.js failed to load: %1 (line %2)")
                     .arg(loaded.toString())
                     .arg(loaded.property(QStringLiteral("lineNumber")).toInt());
      return;
    }
    tokenize_ = js_.evaluate(QString::fromLatin1(kTokenize));
    const QJSValue names = js_.evaluate(QStringLiteral("hljs.listLanguages()"));
    const int n = names.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < n; ++i) languages_ << names.property(quint32(i)).toString();
    if (!tokenize_.isCallable()) failure_ = QStringLiteral("the tokenizer did not compile");
  }

  QString failure() const override { return failure_; }
  QStringList languages() const override { return languages_; }

  QString tokenize(const QString& code, QString* error) override {
    if (!failure_.isEmpty()) {
      if (error) *error = failure_;
      return {};
    }
    const QJSValue json = tokenize_.call({QJSValue(code)});
    if (json.isError()) {
      if (error) *error = json.toString();
      return {};
    }
    return json.toString();
  }

 private:
  QJSEngine js_;
  QJSValue tokenize_;
  QStringList languages_;
  QString failure_;
};

}  // namespace

extern "C" Q_DECL_EXPORT std::int32_t vantrelle_highlight_interface_version() {
  return highlight_engine::kInterfaceVersion;
}

extern "C" Q_DECL_EXPORT highlight_engine::Engine* vantrelle_highlight_engine_new() { return new ScriptEngine(); }
