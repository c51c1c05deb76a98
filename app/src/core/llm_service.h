// The answer service: builds the answer request of a live page as one JSON text, streams the
// answer through the native core with the proxy session token, and offers the screen-text
// extraction and the two summary operations.
#pragma once

#include "model/enums.h"
#include "model/launch_config.h"
#include "native/api.h"

#include <engine/stream.h>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace answers {

// A summary failed; the message can be shown to the user unchanged.
class SummarizeException : public std::exception {
 public:
  explicit SummarizeException(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QByteArray utf8_;
};

// The service was used in a state that cannot work (no proxy session token).
class StateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

inline constexpr char kNotSignedInToProxy[] = "Not signed in to the proxy, cannot reach the LLM.";
inline constexpr char kNotSignedIn[] = "Not signed in. Please sign in again.";

// Reads the proxy session token at the moment of each call. The account state installs its reader;
// until then there is no token.
using ProxyTokenSource = std::function<std::optional<QString>()>;
void setProxyTokenSource(ProxyTokenSource source);
std::optional<QString> currentProxyToken();

struct ResponseOptions {
  std::optional<QString> currentCode;
  std::optional<QString> currentDiagram;
  std::optional<QString> statement;
  QStringList images;  // as made by encodeImages
  bool isDesign = false;
  bool speakersGuessed = false;
};

class LlmService {
 public:
  // The native operations the service calls; tests may give their own.
  struct NativeCalls {
    std::function<engine::Stream<native::ChatChunk>(const QString& token, const QString& requestJson,
                                                    const QStringList& images, const std::optional<QString>& model)>
        llmStreamPrompt;
    std::function<QCoro::Task<QString>(const QString& token, const QString& text, const QString& kind)> summarizeText;
    std::function<QCoro::Task<QString>(const QString& filePath, const QString& token)> summarizeDocument;
  };
  static NativeCalls nativeCalls();

  LlmService();
  LlmService(NativeCalls calls, ProxyTokenSource token);

  // Throws StateError, before any native call, when there is no proxy session token.
  engine::Stream<QString> streamResponse(const LaunchConfig& config, const QString& history, ResponseMode mode,
                                         const QString& recent, const ResponseOptions& options = {}) const;
  // Never fails: any failure, or no token, gives an empty text.
  QCoro::Task<QString> extractScreenText(QStringList images) const;
  static QStringList encodeImages(const QList<QByteArray>& jpegs);

  // Both throw SummarizeException with a text fit to be shown.
  QCoro::Task<QString> summarizeText(QString kind, int maxLength, QString text) const;
  QCoro::Task<QString> summarizeDocumentFile(QString filePath) const;

  // The request JSON of one answer, keys in their fixed order.
  static QString answerRequestJson(const LaunchConfig& config, const QString& history, ResponseMode mode,
                                   const QString& recent, const ResponseOptions& options);
  // Trimmed, then cut to at most limit UTF-16 units without splitting a surrogate pair.
  static QString _truncate(const QString& text, int limit);
  static QString _friendlyError(std::exception_ptr failure);

 private:
  std::optional<QString> token() const;

  NativeCalls calls_;
  ProxyTokenSource token_;
};

// The shared instance, created at first use.
LlmService& llmService();

// Summaries through the shared instance.
QCoro::Task<QString> summarizeText(QString kind, int maxLength, QString text);
QCoro::Task<QString> summarizeDocumentFile(QString filePath);

// The text form of a failure, as messages built from it show it.
QString failureText(std::exception_ptr failure);

}  // namespace answers
