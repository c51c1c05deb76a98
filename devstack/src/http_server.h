// A small HTTP/1.1 server for the stand-in services: keep-alive, Content-Length request bodies,
// whole responses or streamed (chunked) ones for server-sent events. Loopback only.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace devstack {

struct HttpRequest {
  QByteArray method;
  QUrl url;                               // path and query as received
  QHash<QByteArray, QByteArray> headers;  // names lower-cased
  QByteArray body;

  QString path() const { return url.path(); }
  QString query(const QString& key) const { return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded); }
  QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
  // The token of an "Authorization: Bearer <token>" header, or empty.
  QByteArray bearer() const;
  QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

struct HttpResponse {
  int status = 200;
  QByteArray contentType = "application/json";
  QByteArray body;
  QHash<QByteArray, QByteArray> headers;

  static HttpResponse json(const QJsonDocument& doc, int status = 200);
  static HttpResponse json(const QJsonObject& obj, int status = 200);
  static HttpResponse error(int status, const QString& message);  // {"error": message}
  static HttpResponse text(const QByteArray& body, int status = 200, QByteArray type = "text/plain; charset=utf-8");
};

// A response whose body is written in pieces (chunked transfer encoding). Safe to keep after the
// client went away: writes then do nothing and isOpen() turns false.
class StreamResponder : public QObject {
  Q_OBJECT
 public:
  explicit StreamResponder(QTcpSocket* socket);
  bool isOpen() const;
  void write(const QByteArray& piece);
  void finish();
  // Drops the connection without ending the body, as a failing network does.
  void abort();
 signals:
  void closed();

 private:
  QPointer<QTcpSocket> socket_;
  bool finished_ = false;
};

class HttpServer : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  // A streaming handler writes the status line itself through start().
  using StreamHandler = std::function<void(
      const HttpRequest&, const std::function<StreamResponder*(int status, QByteArray contentType)>& start)>;

  explicit HttpServer(QObject* parent = nullptr);
  ~HttpServer() override;

  // Routes match the method and either the exact path or, for a pattern ending in "/*", the prefix.
  void route(const QByteArray& method, const QString& pathPattern, Handler handler);
  void routeStream(const QByteArray& method, const QString& pathPattern, StreamHandler handler);
  // Called for every request before routing (for logging in tests); may be empty.
  void setObserver(std::function<void(const HttpRequest&)> observer) { observer_ = std::move(observer); }

  // Listens on 127.0.0.1; port 0 picks a free one.
  bool listen(quint16 port = 0);
  quint16 port() const;
  QString baseUrl() const;  // "http://127.0.0.1:<port>"
  void close();

  static constexpr qint64 kMaxBody = 64ll * 1024 * 1024;

 private:
  struct Route {
    QByteArray method;
    QString pattern;
    Handler handler;
    StreamHandler streamHandler;
  };
  void onConnection();
  void onReadable(QTcpSocket* socket);
  void dispatch(QTcpSocket* socket, HttpRequest request);
  const Route* find(const HttpRequest& r) const;

  QTcpServer server_;
  std::vector<Route> routes_;
  std::function<void(const HttpRequest&)> observer_;
};

void writeResponse(QTcpSocket* socket, const HttpResponse& response, bool keepAlive);

}  // namespace devstack
