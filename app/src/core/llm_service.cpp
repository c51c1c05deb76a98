/*
 * Reads the session token anew for each operation and, once there is one, hands the work to the
 * native calls held in the service. Answers come back as a stream, extraction and summaries as
 * tasks. The members that return tasks are plain functions which check their input and then start
 * one of the coroutines in the unnamed namespace. Without a token an answer throws at once, an
 * extraction gives an empty text and a summary gives a failed task. Summary failures pass through
 * failureText and then _friendlyError, which matches on that text.
 */
#include "core/llm_service.h"

// GCC 12 reports false maybe-uninitialized warnings inside std::variant of optimised stream code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "core/core_stream.h"
#include "core/ordered_json.h"
#include "model/speakable.h"

#include <engine/task.h>

namespace answers {
namespace {

// A function-local static is built at its first use, so a source can be installed even while other
// files are still initialising their statics.
ProxyTokenSource& tokenSlot() {
  static ProxyTokenSource source;
  return source;
}

// The coroutines below own copies of what they use, so a service may go away while they run.
QCoro::Task<QString> collectScreenText(LlmService::NativeCalls calls, QString token, QStringList images) {
  // The block also covers opening the stream, so a failure there ends in an empty text just like
  // one between two pieces.
  try {
    QString json;
    {
      answers::OrderedJsonWriter w;
      w.beginObject().string(u"kind", u"screenExtract").endObject();
      // Gives {"kind":"screenExtract"}; the images travel beside it, not in it.
      json = w.take();
    }
    engine::Stream<QString> pieces =
        answers::unwrapCore(calls.llmStreamPrompt(token, json, images, QStringLiteral("mistral")));
    // The loop ends at an empty optional, not at an empty string.
    QString text;
    while (std::optional<QString> piece = co_await pieces.next()) text += *piece;
    co_return text.trimmed();
  } catch (...) {
    // Pieces already gathered are dropped: a stream that fails halfway gives nothing rather than
    // half a text.
    co_return QString();
  }
}

// A call that fails before it starts is mapped like one that fails later.
QCoro::Task<QString> runSummary(std::function<QCoro::Task<QString>()> start, int maxLength) {
  // The closure in start owns the token and text that the native call takes by reference. As a
  // by-value parameter it lives in this coroutine's frame, so those references stay valid while
  // the call is awaited.
  QString summary;
  try {
    summary = co_await start();
  } catch (...) {
    throw SummarizeException(LlmService::_friendlyError(std::current_exception()));
  }
  // Outside the try, so that only failures of the call itself are reworded.
  co_return LlmService::_truncate(summary, maxLength);
}

QCoro::Task<QString> emptyText() { co_return QString(); }

// The co_return is never reached, but it makes this a coroutine. Without it the throw would leave
// at the call, instead of being kept in the task for whoever awaits it.
QCoro::Task<QString> failWith(QString message) {
  throw SummarizeException(message);
  co_return QString();
}

}  // namespace

void setProxyTokenSource(ProxyTokenSource source) { tokenSlot() = std::move(source); }

// Calling an empty std::function throws, so a slot that is not filled yet is answered with no
// token.
std::optional<QString> currentProxyToken() {
  const ProxyTokenSource& source = tokenSlot();
  return source ? source() : std::nullopt;
}

LlmService::NativeCalls LlmService::nativeCalls() {
  NativeCalls calls;
  calls.llmStreamPrompt = [](const QString& token, const QString& json, const QStringList& images,
                             const std::optional<QString>& model) {
    return native::llmStreamPrompt(token, json, images, model);
  };
  calls.summarizeText = [](const QString& token, const QString& text, const QString& kind) {
    return native::summarizeText(token, text, kind);
  };
  // The path comes first here, while summarizeText takes the token first. Both are strings, so
  // swapped arguments would still compile.
  calls.summarizeDocument = [](const QString& path, const QString& token) {
    return native::summarizeDocument(path, token);
  };
  return calls;
}

// Passes the function itself, not its result, so a source installed after construction is still
// seen.
LlmService::LlmService() : LlmService(nativeCalls(), currentProxyToken) {}

LlmService::LlmService(NativeCalls calls, ProxyTokenSource token)
    : calls_(std::move(calls)), token_(std::move(token)) {}

std::optional<QString> LlmService::token() const { return token_ ? token_() : std::nullopt; }

QString LlmService::answerRequestJson(const LaunchConfig& config, const QString& history, ResponseMode mode,
                                      const QString& recent, const ResponseOptions& o) {
  const auto len = [](const std::optional<QString>& s) { return s ? s->size() : 0; };
  // Reserves the length of the free texts plus room for keys and short values: a history of 3000
  // and a recent part of 200 with all else empty reserve 3712 units. It is no limit, as escapes
  // may need more and the string then grows.
  answers::OrderedJsonWriter w(history.size() + recent.size() + config.extraInstructions.size() +
                            config.resumeSummary.size() + config.projects.size() + config.jdSummary.size() +
                            len(o.currentCode) + len(o.currentDiagram) + len(o.statement) + 512);
  w.beginObject();
  w.string(u"kind", u"answer");
  w.string(u"interviewType", nameOf(config.interviewType));
  w.string(u"mode", nameOf(mode));
  w.boolean(u"isDesign", o.isDesign);
  w.string(u"answerFormat", nameOf(config.answerFormat));
  w.string(u"answerLength", nameOf(config.answerLength));
  w.string(u"extraInstructions", config.extraInstructions);
  w.string(u"resumeSummary", config.resumeSummary);
  // Left out when empty, whereas the optionalString fields keep their key and write null when
  // absent.
  if (!config.projects.isEmpty()) w.string(u"projects", config.projects);
  w.string(u"jdSummary", config.jdSummary);
  w.optionalString(u"companyName", config.companyName);
  w.string(u"language", config.language);
  w.string(u"history", history);
  w.string(u"recent", recent);
  w.optionalString(u"currentDiagram", o.currentDiagram);
  w.optionalString(u"currentCode", o.currentCode);
  w.optionalString(u"problemStatement", o.statement);
  // Written only when true, unlike isDesign, which is written either way.
  if (o.speakersGuessed) w.boolean(u"speakersGuessed", true);
  w.endObject();
  return w.take();
}

engine::Stream<QString> LlmService::streamResponse(const LaunchConfig& config, const QString& history,
                                                   ResponseMode mode, const QString& recent,
                                                   const ResponseOptions& options) const {
  // This is no coroutine, so the throw below reaches the caller directly and not as an error of
  // the stream.
  const std::optional<QString> t = token();
  if (!t) throw StateError(kNotSignedInToProxy);
  const QString json = answerRequestJson(config, history, mode, recent, options);
  engine::Stream<QString> pieces = answers::unwrapCore(calls_.llmStreamPrompt(*t, json, options.images, std::nullopt));
  // A second relay on top of unwrapCore's: errors and the end pass through, and a cancel travels
  // back through both to the native stream. The step keeps no state, so each piece is converted on
  // its own.
  return answers::detail::relay<QString>(
      std::move(pieces), [](QString piece, engine::StreamController<QString>& out) { out.add(speakable(piece)); });
}

// Hands over copies of the calls and the token, so the coroutine does not need this object. With
// no images the token is not even read.
QCoro::Task<QString> LlmService::extractScreenText(QStringList images) const {
  if (images.isEmpty()) return emptyText();
  const std::optional<QString> t = token();
  if (!t) return emptyText();
  return collectScreenText(calls_, *t, std::move(images));
}

// Keeps order and count, one entry per image. Base64 is plain ASCII, so the Latin-1 conversion
// loses nothing; 3 bytes become 4 characters.
QStringList LlmService::encodeImages(const QList<QByteArray>& jpegs) {
  QStringList out;
  out.reserve(jpegs.size());
  for (const QByteArray& jpeg : jpegs)
    out << QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
  return out;
}

QCoro::Task<QString> LlmService::summarizeText(QString kind, int maxLength, QString text) const {
  const QString trimmed = text.trimmed();
  // Comes before the token check, so a blank text succeeds with an empty summary even when signed
  // out.
  if (trimmed.isEmpty()) return emptyText();
  const std::optional<QString> t = token();
  if (!t) return failWith(QString::fromLatin1(kNotSignedIn));
  // Copied out of the member so that the closure does not capture this.
  auto call = calls_.summarizeText;
  return runSummary([call, token = *t, trimmed, kind] { return call(token, trimmed, kind); }, maxLength);
}

QCoro::Task<QString> LlmService::summarizeDocumentFile(QString filePath) const {
  const std::optional<QString> t = token();
  if (!t) return failWith(QString::fromLatin1(kNotSignedIn));
  auto call = calls_.summarizeDocument;
  return runSummary([call, token = *t, filePath] { return call(filePath, token); }, 1500);
}

QString LlmService::_truncate(const QString& text, int limit) {
  const QString trimmed = text.trimmed();
  // A negative limit means no cut, only trimming; a limit of 0 gives an empty text.
  if (limit < 0 || trimmed.size() <= limit) return trimmed;
  // With limit 3, "ab" followed by an emoji is 4 units long. The cut at 3 would fall inside the
  // pair, so it moves to 2 and "ab" is left. Reading the unit at cut is in range because the text
  // is longer than the limit.
  qsizetype cut = limit;
  // Never keep the first half of a surrogate pair without its second half.
  if (cut > 0 && trimmed[cut - 1].isHighSurrogate() && trimmed[cut].isLowSurrogate()) --cut;
  return trimmed.left(cut);
}

// The first match wins and case matters. A text that matches nothing is shown whole behind a
// prefix.
QString LlmService::_friendlyError(std::exception_ptr failure) {
  const QString text = failureText(failure);
  if (text.contains(QLatin1String("Invalid or expired session")))
    return QStringLiteral("Your session expired. Please sign in again.");
  if (text.contains(QLatin1String("too long")))
    return QStringLiteral("That text is too long to summarize. Try a shorter one.");
  if (text.contains(QLatin1String("too large"))) return QStringLiteral("That file is too large. Try a smaller one.");
  return QStringLiteral("Summarization failed: ") + text;
}

// The own exception types must be caught before std::exception, their base, or its handler would
// take them and StateError would lose its prefix. The pointer must not be null, since rethrowing a
// null one is undefined.
QString failureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const native::CoreFailure& e) {
    return e.toString();
  } catch (const answers::CoreStreamException& e) {
    return e.message();
  } catch (const SummarizeException& e) {
    return e.message();
  } catch (const StateError& e) {
    return QStringLiteral("Bad state: ") + QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QString::fromStdString(engine::describeException(failure));
  }
}

LlmService& llmService() {
  // No destructor runs at exit, so other statics may still use the service while they are torn
  // down.
  static LlmService* service = new LlmService();  // lives for the whole run
  return *service;
}

QCoro::Task<QString> summarizeText(QString kind, int maxLength, QString text) {
  return llmService().summarizeText(std::move(kind), maxLength, std::move(text));
}

QCoro::Task<QString> summarizeDocumentFile(QString filePath) {
  return llmService().summarizeDocumentFile(std::move(filePath));
}

}  // namespace answers
