/*
 * Reads HTTP requests from loopback sockets, matches them to registered routes and writes back
 * whole or chunked responses. Each connection collects bytes in its own buffer; once a full head
 * and body are there, the request is cut off the front and dispatched, and the loop looks for
 * another. A plain handler returns its response, while a streaming handler calls a start function
 * and gets a responder that writes pieces until it finishes or aborts. Everything hangs on Qt
 * signals, so a handler that blocks holds up the other connections on that thread.
 */
#include "http_server.h"

#include <QJsonObject>
#include <QTcpSocket>

namespace devstack {

namespace {
QByteArray reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    // Clients act on the number, so a code not listed here gets a neutral phrase.
    default:
      return "Status";
  }
}

// Per-connection parse state, kept as a property-free side table keyed by the socket.
struct Pending {
  // Bytes not yet consumed: part of a request, or several sent back to back.
  QByteArray buffer;
};
}  // namespace

QByteArray HttpRequest::bearer() const {
  const QByteArray h = header("authorization");
  // The scheme is matched case-sensitively with its space, 7 characters in all. Any other scheme,
  // or no header, gives an empty token.
  if (!h.startsWith("Bearer ")) return {};
  return h.mid(7).trimmed();
}

HttpResponse HttpResponse::json(const QJsonDocument& doc, int status) {
  HttpResponse r;
  r.status = status;
  r.body = doc.toJson(QJsonDocument::Compact);
  return r;
}
HttpResponse HttpResponse::json(const QJsonObject& obj, int status) { return json(QJsonDocument(obj), status); }
HttpResponse HttpResponse::error(int status, const QString& message) {
  return json(QJsonObject{{"error", message}}, status);
}
HttpResponse HttpResponse::text(const QByteArray& body, int status, QByteArray type) {
  HttpResponse r;
  r.status = status;
  r.body = body;
  r.contentType = std::move(type);
  return r;
}

void writeResponse(QTcpSocket* socket, const HttpResponse& response, bool keepAlive) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reason(response.status) + "\r\n";
  out += "Content-Type: " + response.contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  for (auto it = response.headers.begin(); it != response.headers.end(); ++it)
    out += it.key() + ": " + it.value() + "\r\n";
  out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  out += response.body;
  socket->write(out);
  // The disconnect waits until the bytes queued by the write have been sent, so the response is
  // not cut short.
  if (!keepAlive) socket->disconnectFromHost();
}

// The socket is the parent, so the responder is deleted along with it.
StreamResponder::StreamResponder(QTcpSocket* socket) : QObject(socket), socket_(socket) {
  connect(socket, &QTcpSocket::disconnected, this, &StreamResponder::closed);
}
bool StreamResponder::isOpen() const {
  return socket_ && socket_->state() == QAbstractSocket::ConnectedState && !finished_;
}
void StreamResponder::write(const QByteArray& piece) {
  // An empty piece has to be skipped, because a chunk of size zero marks the end of the body.
  if (!isOpen() || piece.isEmpty()) return;
  // The size is written in hexadecimal: a piece of 26 bytes is preceded by "1a".
  socket_->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
  socket_->flush();
}
void StreamResponder::finish() {
  if (!isOpen()) return;
  finished_ = true;
  socket_->write("0\r\n\r\n");
  socket_->disconnectFromHost();
}
void StreamResponder::abort() {
  if (!isOpen()) return;
  finished_ = true;
  // Pieces already written are pushed out first. The terminating zero chunk is left out, so the
  // client can tell that the body was cut off.
  socket_->flush();
  socket_->abort();
}

HttpServer::HttpServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QTcpServer::newConnection, this, &HttpServer::onConnection);
}
HttpServer::~HttpServer() { close(); }

void HttpServer::route(const QByteArray& method, const QString& pathPattern, Handler handler) {
  // Each route has exactly one of its two handlers set, and dispatch() uses that to tell plain
  // routes from streaming ones.
  routes_.push_back({method, pathPattern, std::move(handler), nullptr});
}
void HttpServer::routeStream(const QByteArray& method, const QString& pathPattern, StreamHandler handler) {
  routes_.push_back({method, pathPattern, nullptr, std::move(handler)});
}

bool HttpServer::listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }
quint16 HttpServer::port() const { return server_.serverPort(); }
QString HttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
// Only stops accepting. Sockets already accepted are children of server_ and live on until they
// disconnect or it is destroyed.
void HttpServer::close() { server_.close(); }

void HttpServer::onConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    // Shared by the two lambdas below and freed by the disconnected one.
    auto* pending = new Pending;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending] {
      pending->buffer += socket->readAll();
      // One readyRead may deliver several requests, so the loop runs until the buffer holds no
      // complete one.
      while (true) {
        const int headerEnd = pending->buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
          // The 64 KiB limit applies while no blank line has been found, so an endless head cannot
          // grow the buffer without bound.
          if (pending->buffer.size() > 64 * 1024) socket->abort();
          return;
        }
        HttpRequest req;
        const QList<QByteArray> lines = pending->buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() < 2) {
          writeResponse(socket, HttpResponse::error(400, "Malformed request line"), false);
          return;
        }
        req.method = first[0];
        // The request line carries only path and query; the fixed prefix turns them into a full
        // URL for QUrl to parse.
        req.url = QUrl::fromEncoded("http://127.0.0.1" + first[1]);
        for (int i = 1; i < lines.size(); ++i) {
          const QByteArray line = lines[i].trimmed();
          const int colon = line.indexOf(':');
          // Lines without a colon, or with nothing before it, are ignored. When a name is
          // repeated, the last value replaces the earlier one.
          if (colon > 0) req.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // A missing or non-numeric value gives 0, which means no body.
        const qint64 length = req.header("content-length").toLongLong();
        if (length < 0 || length > kMaxBody) {
          writeResponse(socket, HttpResponse::error(413, "Body too large"), false);
          return;
        }
        // With the blank line at offset 100 and a length of 20, 100 + 4 + 20 = 124 bytes are
        // needed. Nothing has been consumed yet, so the next readyRead parses the head again from
        // the start.
        if (pending->buffer.size() < headerEnd + 4 + length) return;  // wait for the body
        req.body = pending->buffer.mid(headerEnd + 4, length);
        pending->buffer.remove(0, headerEnd + 4 + length);
        dispatch(socket, std::move(req));
        // A disconnect during dispatch may already have freed pending, so the state is tested
        // before the loop reads it again. The socket itself is still there, as deleteLater() waits
        // for the event loop.
        if (socket->state() != QAbstractSocket::ConnectedState) return;
      }
    });
    connect(socket, &QTcpSocket::disconnected, socket, [socket, pending] {
      delete pending;
      socket->deleteLater();
    });
  }
}

const HttpServer::Route* HttpServer::find(const HttpRequest& r) const {
  const QString path = r.path();
  // The first match in order of registration wins, so a specific path has to be registered before
  // a wildcard that covers it.
  for (const Route& route : routes_) {
    if (route.method != r.method) continue;
    if (route.pattern.endsWith("/*")) {
      if (path.startsWith(route.pattern.chopped(1))) return &route;
    } else if (route.pattern == path) {
      return &route;
    }
  }
  return nullptr;
}

void HttpServer::dispatch(QTcpSocket* socket, HttpRequest request) {
  if (observer_) observer_(request);
  // Connections stay open unless the client asks for close, which is the HTTP/1.1 default.
  const bool keepAlive = request.header("connection").toLower() != "close";
  const Route* route = find(request);
  if (!route) {
    writeResponse(socket,
                  HttpResponse::error(404, "No route for " + QString::fromUtf8(request.method) + " " + request.path()),
                  keepAlive);
    return;
  }
  if (route->handler) {
    writeResponse(socket, route->handler(request), keepAlive);
    return;
  }
  // Nothing is sent until the handler calls the start function. That function holds a plain socket
  // pointer, so it must be called while the connection still exists.
  route->streamHandler(request, [socket](int status, QByteArray contentType) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
    // The body's length is not known in advance, hence the chunked encoding. The close header fits
    // finish() and abort(), which both end the connection.
    head += "Content-Type: " + contentType +
            "\r\nTransfer-Encoding: chunked\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    socket->write(head);
    return new StreamResponder(socket);
  });
}

}  // namespace devstack
