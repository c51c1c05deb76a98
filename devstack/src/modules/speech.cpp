/*
 * Accepts audio over WebSockets and turns each stretch of speech into transcript messages in the
 * form of the provider that was addressed. Binary messages pass from the connection's handler to
 * onAudio(), which finds utterances by loudness, then to endOfUtterance(), which obtains the text,
 * and send(), which wraps it. Recognition runs in a child process, so its result arrives in a
 * later turn of the event loop, when the client may be gone. Counters, keys, phrases and the fault
 * are shared by all connections, while speech state is kept per connection. A key must be known
 * before the client connects, as it is checked only then.
 */
#include "speech.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdlib>
#include <memory>

namespace devstack {

namespace {
constexpr int kFrameBytes = 640;    // 20 ms at 16 kHz mono s16
// Equals 30 quiet frames of 20 ms in a row.
constexpr int kSilenceEndMs = 600;  // this much quiet after speech ends an utterance
// Measured in audio received since the last guess, not in clock time, so audio sent faster than
// real time brings guesses sooner.
constexpr int kInterimEveryMs = 1200;
// A fraction of full scale: 0.02 × 32768 is 655.36, so one sample of 656 or more makes a frame
// loud.
constexpr double kSpeechLevel = 0.02;

// Puts a 44-byte header before the samples: PCM, one channel, 16000 samples and 32000 bytes a
// second. The first size field leaves out its own eight bytes, hence 36 plus the data; 640 bytes
// of audio give 676 there.
QByteArray wavFile(const QByteArray& pcm) {
  auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
  QByteArray h = "RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(16000) +
                 le32(32000) + le16(2) + le16(16) + "data" + le32(pcm.size());
  return h + pcm;
}

// Widening each sample to int before abs() matters for -32768, whose positive value does not fit
// 16 bits; it yields 1.0. Empty input yields 0.
double peak(const QByteArray& pcm) {
  const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
  int p = 0;
  for (qsizetype i = 0; i < pcm.size() / 2; ++i) p = std::max(p, std::abs(int(s[i])));
  return p / 32768.0;
}

QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
}  // namespace

// The state of one connection. It is shared by the two message handlers of its socket and goes
// away with them, so a raw pointer to it is good only while the socket exists.
struct SpeechModule::Session {
  QPointer<QWebSocket> socket;
  Provider provider;
  bool configured = false;  // the soniox protocol needs its config message first
  bool audioSeen = false;
  QByteArray frame;      // partial 20 ms frame
  QByteArray utterance;  // audio of the speech in progress
  bool inSpeech = false;
  int silenceMs = 0;
  int sinceInterimMs = 0;
  // Recogniser processes now running for this session; interim guesses are skipped while it is
  // above zero.
  int recognising = 0;
};

SpeechModule::SpeechModule() = default;
SpeechModule::~SpeechModule() {
  // The servers are created without a parent, so they are deleted here; the sockets are children
  // of the module.
  for (auto* s : servers_) s->close();
  qDeleteAll(servers_);
}

void SpeechModule::start(DevStack& stack) {
  const struct {
    Provider p;
    const char* env;
    const char* name;
  } list[] = {{Provider::deepgram, "VANTRELLE_DEEPGRAM_URL", "deepgram"},
              {Provider::soniox, "VANTRELLE_SONIOX_URL", "soniox"},
              {Provider::assemblyAi, "VANTRELLE_ASSEMBLYAI_URL", "assemblyai"}};
  for (const auto& e : list) {
    auto* server = new QWebSocketServer(QString("speech-%1").arg(e.name), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free one. The server must be listening and stored in servers_
    // before url() is called below, which reads the port from it.
    server->listen(QHostAddress::LocalHost, 0);
    servers_[int(e.p)] = server;
    const Provider p = e.p;
    connect(server, &QWebSocketServer::newConnection, this, [this, p] { onConnection(p); });
    stack.setEnv(e.env, url(e.p));
    stack.setAddress(QString("speech.%1").arg(e.name), url(e.p));
  }
  // A fixed development key per provider, so that scripts/run works without the mint endpoints.
  if (const QByteArray dev = qgetenv("VANTRELLE_DEVSTACK_SPEECH_KEY"); !dev.isEmpty())
    for (int p = 0; p < 3; ++p) keys_[p].insert(QString::fromUtf8(dev));
  // The phrases are separated by a vertical bar: "open file|close file" gives two, and empty parts
  // are dropped.
  const QString phrases = qEnvironmentVariable("VANTRELLE_DEVSTACK_SPEECH_PHRASES");
  if (!phrases.isEmpty()) setPhrases(phrases.split('|', Qt::SkipEmptyParts));
}

// Gives an empty string until start() has created the provider's server.
QString SpeechModule::url(Provider provider) const {
  auto* s = servers_.value(int(provider));
  if (!s) return {};
  const char* path = provider == Provider::deepgram ? "/v1/listen"
                     : provider == Provider::soniox ? "/transcribe-websocket"
                                                    : "/v3/ws";
  return QString("ws://127.0.0.1:%1%2").arg(s->serverPort()).arg(path);
}

// The key is 32 hexadecimal digits and is accepted by this provider's server alone.
QString SpeechModule::issueKey(Provider provider) {
  const QString key = QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex());
  keys_[int(provider)].insert(key);
  return key;
}

void SpeechModule::onConnection(Provider provider) {
  QWebSocketServer* server = servers_.value(int(provider));
  // One signal may stand for several waiting connections, so the queue is drained.
  while (QWebSocket* socket = server->nextPendingConnection()) {
    // Owned by the module, so a socket whose deferred deletion never ran goes with the stack.
    socket->setParent(this);
    // Counted before the key check, so refused clients are part of connectionCount() though not of
    // openConnections().
    ++connections_[int(provider)];
    // Two of the providers need their own scheme word before the key and the third takes the bare
    // header. A missing or wrong scheme leaves auth empty, which matches no stored key and is
    // refused below.
    QByteArray auth = socket->request().rawHeader("Authorization");
    if (provider == Provider::deepgram && auth.startsWith("Token "))
      auth = auth.mid(6);
    else if (provider == Provider::soniox && auth.startsWith("Bearer "))
      auth = auth.mid(7);
    else if (provider != Provider::assemblyAi)
      auth.clear();
    if (fault_ == Fault::rejectKeys || !keys_.value(int(provider)).contains(QString::fromUtf8(auth))) {
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated, "Invalid credentials");
      socket->deleteLater();
      continue;
    }
    // A client that gave up during the handshake arrives already closed and never signals it.
    if (socket->state() != QAbstractSocket::ConnectedState) {
      socket->deleteLater();
      continue;
    }
    // Reached only by live connections with an accepted key, so each increment is paired with one
    // disconnected signal.
    ++open_;
    connect(socket, &QWebSocket::disconnected, this, [this] { --open_; });
    // Both handlers below hold a share, which keeps the session alive as long as they stay
    // connected to the socket.
    auto session = std::make_shared<Session>();
    session->socket = socket;
    session->provider = provider;
    if (provider == Provider::assemblyAi)
      socket->sendTextMessage(json({{"type", "Begin"},
                                    {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                    {"expires_at", QDateTime::currentSecsSinceEpoch() + 3600}}));
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, session](const QByteArray& data) {
      Session* s = session.get();
      if (s->provider == Provider::soniox && !s->configured) {
        s->socket->sendTextMessage(json({{"error_code", 400}, {"error_message", "Audio before the start request."}}));
        s->socket->close();
        return;
      }
      // An empty binary message is this protocol's end-of-audio mark, so it is handled before the
      // framing checks.
      if (data.isEmpty() && s->provider == Provider::soniox) {
        finish(s);
        return;
      }
      if (data.size() % 2 != 0) {
        s->socket->sendTextMessage(json({{"type", "Error"},
                                         {"error", "Audio frames must hold whole 16-bit samples."},
                                         {"description", "Audio frames must hold whole 16-bit samples."}}));
        s->socket->close();
        return;
      }
      // These faults act before onAudio(), so audio swallowed by them does not show in the audio
      // counters.
      if (fault_ == Fault::garbage) {
        s->socket->sendTextMessage("\x01not json{");
        return;
      }
      if (fault_ == Fault::stall) return;
      if (fault_ == Fault::closeAfterFirstAudio) {
        // Drops the connection without a closing handshake, unlike close().
        s->socket->abort();
        return;
      }
      onAudio(s, data);
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, session](const QString& text) {
      Session* s = session.get();
      // Text that is not a JSON object becomes an empty object: it fails the start check below for
      // an unconfigured session and is otherwise ignored.
      const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
      if (s->provider == Provider::soniox && !s->configured) {
        if (o.value("audio_format").toString() != "pcm_s16le" || o.value("sample_rate").toInt() != 16000 ||
            o.value("num_channels").toInt() != 1) {
          s->socket->sendTextMessage(json({{"error_code", 400}, {"error_message", "Unsupported audio format."}}));
          s->socket->close();
          return;
        }
        s->configured = true;
        return;
      }
      const QString type = o.value("type").toString();
      if (type == "CloseStream" || type == "Terminate") finish(s);
    });
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
  }
}

// Cuts the stream into 20 ms frames whatever the message sizes. A message of 1500 bytes gives two
// frames and leaves 220 bytes waiting for the next one.
void SpeechModule::onAudio(Session* s, const QByteArray& pcm) {
  audioBytes_ += pcm.size();
  ++audioMessages_;
  s->frame += pcm;
  while (s->frame.size() >= kFrameBytes) {
    const QByteArray f = s->frame.left(kFrameBytes);
    s->frame.remove(0, kFrameBytes);
    const bool loud = peak(f) > kSpeechLevel;
    speechFrames_ += loud;
    if (loud) {
      s->inSpeech = true;
      // Any loud frame restarts the count, so a pause of 580 ms stays within the utterance while
      // one of 600 ms ends it.
      s->silenceMs = 0;
    } else if (s->inSpeech) {
      s->silenceMs += 20;
    }
    // Quiet before the first loud frame is dropped; quiet after it is kept, as it may be a pause
    // between words.
    if (!s->inSpeech) continue;
    s->utterance += f;
    s->sinceInterimMs += 20;
    // The end is tested first, so a frame that reaches both limits gives a final result and no
    // guess.
    if (s->silenceMs >= kSilenceEndMs) {
      endOfUtterance(s, false);
    } else if (s->sinceInterimMs >= kInterimEveryMs) {
      s->sinceInterimMs = 0;
      endOfUtterance(s, true);
    }
  }
}

void SpeechModule::endOfUtterance(Session* s, bool interim) {
  // Copied before the state is reset, since a final result clears the utterance. An interim guess
  // leaves it growing, so the next guess covers the speech from its start again.
  const QByteArray audio = s->utterance;
  if (!interim) {
    s->utterance.clear();
    s->inSpeech = false;
    s->silenceMs = 0;
    s->sinceInterimMs = 0;
  } else if (s->recognising > 0) {
    return;  // one guess at a time is enough
  }
  const QString engine = QStandardPaths::findExecutable("pocketsphinx_continuous");
  if (engine.isEmpty()) {
    // Without the recogniser only finished utterances are answered. The lines repeat in a cycle
    // shared by all connections: with three lines, the fourth utterance gets the first again.
    if (!interim && !scripted_.isEmpty()) send(s, scripted_.at(scriptIndex_++ % scripted_.size()), true);
    return;
  }
  auto* file = new QTemporaryFile(QDir::tempPath() + "/speech-XXXXXX.wav");
  file->open();
  // The recogniser needs a little quiet around the speech to find its start and end.
  const QByteArray quiet(16000 * 2 * 3 / 10, '\0');
  file->write(wavFile(quiet + audio + quiet));
  // The child process opens the file by name, so the data has to leave this process's buffer
  // first.
  file->flush();
  QStringList args{"-infile", file->fileName(), "-logfn", "/dev/null"};
  if (!phrases_.isEmpty()) {
    // The grammar file is written once and reused until setPhrases() clears the path. Each new one
    // gets a new number, so a recogniser still running keeps the file it was given.
    if (grammarPath_.isEmpty()) {
      static QTemporaryDir dir;
      static int generation = 0;
      grammarPath_ = dir.path() + QString("/phrases%1.gram").arg(++generation);
      QStringList alternatives;
      for (QString phrase : phrases_) {
        // Only letters, apostrophes and single spaces remain: "Open File 2!" becomes "open file".
        phrase = phrase.toLower().remove(QRegularExpression("[^a-z' ]")).simplified();
        if (!phrase.isEmpty()) alternatives << "( " + phrase + " )";
      }
      QFile g(grammarPath_);
      g.open(QIODevice::WriteOnly);
      g.write("#JSGF V1.0;\ngrammar phrases;\npublic <s> = " + alternatives.join(" | ").toUtf8() + " ;\n");
    }
    args << "-jsgf" << grammarPath_;
  }
  auto* proc = new QProcess(this);
  ++s->recognising;
  QPointer<QWebSocket> socket = s->socket;
  connect(proc, &QProcess::finished, this, [this, proc, file, socket, s, interim] {
    const QList<QByteArray> lines = proc->readAllStandardOutput().trimmed().split('\n');
    const QString text = QString::fromUtf8(lines.isEmpty() ? QByteArray() : lines.last()).trimmed();
    proc->deleteLater();
    // Deleting the object also removes the temporary file, so it is kept until the process has
    // finished reading it.
    delete file;
    // This must come before any use of s, because the session may have been freed along with its
    // socket.
    if (!socket) return;  // the client went away meanwhile
    --s->recognising;
    // Nothing is sent when the recogniser heard no words.
    if (!text.isEmpty()) send(s, text, !interim);
  });
  proc->start(engine, args);
}

void SpeechModule::send(Session* s, const QString& text, bool isFinal) {
  if (!s->socket) return;
  QJsonObject o;
  switch (s->provider) {
    case Provider::deepgram:
      o = {{"type", "Results"},
           {"is_final", isFinal},
           {"speech_final", isFinal},
           {"channel",
            QJsonObject{{"alternatives", QJsonArray{QJsonObject{{"transcript", text}, {"confidence", 0.9}}}}}}};
      break;
    case Provider::soniox: {
      QJsonArray tokens{QJsonObject{{"text", text}, {"is_final", isFinal}}};
      // The end of an utterance is a token of its own here; the other two formats mark it with
      // flags.
      if (isFinal) tokens.append(QJsonObject{{"text", "<end>"}, {"is_final", true}});
      o = {{"tokens", tokens}};
      break;
    }
    case Provider::assemblyAi:
      o = {{"type", "Turn"}, {"transcript", text}, {"end_of_turn", isFinal}, {"turn_is_formatted", isFinal}};
      break;
  }
  s->socket->sendTextMessage(json(o));
}

// The provider's closing message, if it has one, is queued before the close so that it still
// reaches the client.
void SpeechModule::finish(Session* s) {
  if (!s->socket) return;
  if (s->provider == Provider::soniox) s->socket->sendTextMessage(json({{"tokens", QJsonArray{}}, {"finished", true}}));
  if (s->provider == Provider::assemblyAi) s->socket->sendTextMessage(json({{"type", "Termination"}}));
  s->socket->close();
}

DEVSTACK_MODULE(SpeechModule);

}  // namespace devstack
