/*
 * Turns Firestore documents under Users/{uid}/Scheduled into ScheduledSession values, streams them
 * live and writes back the launched state. A watch wraps the Firestore snapshot stream in a
 * controller of its own: a mapping function runs on each snapshot, and either its list is
 * delivered or its exception goes to the error callback. The two kinds of watch differ in that
 * mapping: one lets a malformed document fail the snapshot, the other drops the document, keeps
 * the planned sessions and sorts them. A session later yields a LaunchConfig, in which its own
 * answer format and language win over the app settings, and those over fixed defaults.
 */
#include "model/scheduled_session.h"

#include "model/session_languages.h"

#include <QDebug>

#include <algorithm>
#include <memory>

namespace {

// Blank text counts as absent, but other text is returned untrimmed: "   " gives nullopt, while "
// Acme " keeps its spaces. A missing key yields an invalid variant, which the type check also
// rejects.
std::optional<QString> textOf(const QVariantMap& data, const char* key) {
  const QVariant v = data.value(QLatin1String(key));
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  const QString s = v.toString();
  if (s.trimmed().isEmpty()) return std::nullopt;
  return s;
}

// Lets fromDoc tell a value that was not given, which is accepted, from one of the wrong type,
// which throws.
bool isNullOrAbsent(const QVariant& v) { return !v.isValid() || v.isNull() || v.typeId() == QMetaType::Nullptr; }

cloud::CollectionRef scheduledOf(cloud::Firestore& firestore, const QString& uid) {
  return firestore.collection(QStringLiteral("Users")).doc(uid).collection(QStringLiteral("Scheduled"));
}

// A snapshot that cannot be mapped goes to onError like a failed poll; the source stream goes on.
template <typename Map>
engine::Stream<ScheduledSessions> mapped(cloud::Firestore& firestore, cloud::Query query, Map map,
                                         ScheduledWatchErrors onError) {
  // The callbacks hold copies of this controller, so the code relies on copies feeding the same
  // stream that is returned at the end.
  engine::StreamController<ScheduledSessions> out;
  // Shared by the poll hook, the data callback and the cancel handler, so that clearing it once
  // silences them all.
  auto errors = std::make_shared<ScheduledWatchErrors>(std::move(onError));
  cloud::Firestore::WatchOptions options;
  options.onPollFailed = [errors](std::exception_ptr e) {
    // The callback is empty by default, and calling an empty std::function would throw.
    if (*errors) (*errors)(e);
  };
  // Held by shared pointer so that the cancel handler keeps the subscription alive after this
  // function returns.
  auto subscription = std::make_shared<engine::Subscription>();
  *subscription = firestore.watch(std::move(query), std::move(options))
                      .listen(
                          [out, map, errors](cloud::QuerySnapshot snapshot) mutable {
                            // Declared outside the try so that add() runs outside it too: an
                            // exception from delivering the list is not reported as a mapping
                            // failure.
                            ScheduledSessions sessions;
                            try {
                              sessions = map(snapshot);
                            } catch (...) {
                              if (*errors) (*errors)(std::current_exception());
                              // Returning without add() leaves the listener with the previous
                              // list, while the subscription keeps running.
                              return;
                            }
                            out.add(std::move(sessions));
                          },
                          [out](std::exception_ptr e) mutable { out.addError(e); },
                          [out]() mutable { out.close(); });
  // The error callback is emptied before the subscription is cancelled, so a failure that surfaces
  // during or after cancelling reaches nobody.
  out.setOnCancel([subscription, errors] {
    *errors = nullptr;
    subscription->cancel();
  });
  return out.stream();
}

// Nothing is caught here: the first format error leaves the loop and ends up in the catch of
// mapped.
ScheduledSessions readAll(const cloud::QuerySnapshot& snapshot) {
  ScheduledSessions out;
  out.reserve(static_cast<std::size_t>(snapshot.docs.size()));
  for (const auto& doc : snapshot.docs) out.push_back(ScheduledSession::fromDoc(doc));
  return out;
}

}  // namespace

// Types are checked before converting, because QVariant would otherwise turn, say, a number into a
// string without complaint.
ScheduledSession ScheduledSession::fromDoc(const cloud::DocumentSnapshot& doc) {
  const QVariantMap& data = doc.data;
  ScheduledSession s;
  s.id = doc.id();
  s.title = textOf(data, "title").value_or(QStringLiteral("Untitled session"));
  if (const QVariant v = data.value("interviewType"); v.typeId() == QMetaType::QString)
    s.interviewType = enumFromName<InterviewType>(v.toString()).value_or(InterviewType::defaultInterview);

  // Both accepted date types are converted to local time. Null or absent leaves startTime empty,
  // whereas a date written as a string throws.
  const QVariant start = data.value("startTime");
  if (start.userType() == qMetaTypeId<cloud::Timestamp>())
    s.startTime = start.value<cloud::Timestamp>().toDateTime().toLocalTime();
  else if (start.typeId() == QMetaType::QDateTime)
    s.startTime = start.toDateTime().toLocalTime();
  else if (!isNullOrAbsent(start))
    throw ScheduledSessionFormatError("Scheduled session " + s.id.toStdString() + ": startTime is not a timestamp.");

  s.companyName = textOf(data, "companyName");
  s.companyDomain = textOf(data, "companyDomain");
  s.resumeSummary = textOf(data, "resumeSummary");
  s.projects = textOf(data, "projects");
  s.jdSummary = textOf(data, "jdSummary");
  s.additionalPrompt = textOf(data, "additionalPrompt");
  if (const QVariant v = data.value("answerFormat"); v.typeId() == QMetaType::QString)
    s.answerFormat = enumFromName<AnswerFormat>(v.toString());
  // Only a code listed in sessionLanguages() is kept, by exact match. Otherwise language stays
  // empty and toLaunchConfig falls back to the settings.
  if (const QVariant v = data.value("language"); v.typeId() == QMetaType::QString) {
    const QString code = v.toString();
    for (const auto& lang : sessionLanguages())
      if (lang.code == code) s.language = code;
  }
  // Has three states: true, false and absent. toLaunchConfig treats absent like true.
  const QVariant useDefault = data.value("useDefaultInstructions");
  if (useDefault.typeId() == QMetaType::Bool)
    s.useDefaultInstructions = useDefault.toBool();
  else if (!isNullOrAbsent(useDefault))
    throw ScheduledSessionFormatError("Scheduled session " + s.id.toStdString() +
                                      ": useDefaultInstructions is not a bool.");
  s.state = textOf(data, "state").value_or(QStringLiteral("planned"));
  const std::optional<QString> source = textOf(data, "source");
  // An empty optional equals neither name, so the dereference happens only when a value is
  // present.
  s.source = source == QLatin1String("mcp") || source == QLatin1String("web") ? *source : QStringLiteral("desktop");
  return s;
}

// With a start at 10:00, 11:00:00 is not yet missed but 11:00:01 is. A session without a start
// time is never missed.
bool ScheduledSession::isMissed(const QDateTime& now) const { return startTime && now > startTime->addSecs(3600); }

LaunchConfig ScheduledSession::toLaunchConfig(const std::optional<AppSettings>& settings) const {
  // Comparing the optional with false holds only when it contains false, so an absent flag still
  // brings in the standing prompt.
  const QString standing =
      useDefaultInstructions == false || !settings ? QString() : settings->contextAdditionalPrompt.trimmed();
  const QString own = additionalPrompt ? additionalPrompt->trimmed() : QString();
  // Empty parts are left out before joining, so a blank line appears only between two real
  // prompts: "Be brief" and "Use Go" give "Be brief\n\nUse Go".
  QStringList parts;
  if (!standing.isEmpty()) parts << standing;
  if (!own.isEmpty()) parts << own;

  LaunchConfig config(title, interviewType);
  config.extraInstructions = parts.join(QStringLiteral("\n\n"));
  config.companyName = companyName;
  config.companyDomain = companyDomain;
  config.resumeSummary = resumeSummary.value_or(QString());
  config.projects = projects.value_or(QString());
  config.jdSummary = jdSummary.value_or(QString());
  config.answerFormat = answerFormat ? *answerFormat : settings ? settings->answerFormat : AnswerFormat::prose;
  config.answerLength = settings ? settings->answerLength : AnswerLength::concise;
  config.language = language                                ? *language
                    : settings && settings->sessionLanguage ? *settings->sessionLanguage
                                                            : QStringLiteral("en");
  return config;
}

// For example, B without a time, D at 14:00, C at 9:00 and A without a time become C, D, A, B.
// Equal sessions keep their order because the sort is stable.
void sortPlanned(ScheduledSessions& sessions) {
  std::stable_sort(sessions.begin(), sessions.end(), [](const ScheduledSession& a, const ScheduledSession& b) {
    if (a.startTime && b.startTime) return *a.startTime < *b.startTime;
    // Exactly one of the two has a time here, and it goes first. Pairs without times must fall
    // through to the title, or the ordering would be inconsistent.
    if (a.startTime || b.startTime) return a.startTime.has_value();
    return QString::compare(a.title, b.title, Qt::CaseSensitive) < 0;
  });
}

engine::Stream<ScheduledSessions> watchScheduledSessions(cloud::Firestore& firestore, const QString& uid,
                                                         ScheduledWatchErrors onError) {
  return mapped(firestore, scheduledOf(firestore, uid), readAll, std::move(onError));
}
engine::Stream<ScheduledSessions> watchScheduledSessions(const QString& uid, ScheduledWatchErrors onError) {
  return watchScheduledSessions(cloud::Firestore::instance(), uid, std::move(onError));
}

// The server filters by state; a malformed document is skipped so that the others still show.
engine::Stream<ScheduledSessions> watchPlannedSessions(cloud::Firestore& firestore, const QString& uid,
                                                       ScheduledWatchErrors onError) {
  const cloud::Query planned =
      scheduledOf(firestore, uid).where(QStringLiteral("state"), cloud::FilterOp::Equal, QStringLiteral("planned"));
  return mapped(
      firestore, planned,
      [](const cloud::QuerySnapshot& snapshot) {
        ScheduledSessions out;
        for (const auto& doc : snapshot.docs) {
          // The try sits inside the loop so that a format error costs one document. Other
          // exceptions still fail the snapshot through mapped.
          try {
            ScheduledSession s = ScheduledSession::fromDoc(doc);
            if (s.state == QLatin1String("planned")) out.push_back(std::move(s));
          } catch (const ScheduledSessionFormatError& e) {
            // Goes to the debug log only; onError does not hear of a skipped document.
            qDebug().noquote() << QStringLiteral("Skipped the malformed scheduled session %1: %2")
                                      .arg(doc.id(), QString::fromUtf8(e.what()));
          }
        }
        sortPlanned(out);
        return out;
      },
      std::move(onError));
}
engine::Stream<ScheduledSessions> watchPlannedSessions(const QString& uid, ScheduledWatchErrors onError) {
  return watchPlannedSessions(cloud::Firestore::instance(), uid, std::move(onError));
}

// The strings are taken by value because a coroutine can outlive its caller's arguments. The
// Firestore object is held by reference and must outlive the task.
QCoro::Task<void> markScheduledLaunched(cloud::Firestore& firestore, QString uid, QString docId, QString sessionId) {
  const cloud::DocumentRef ref = scheduledOf(firestore, uid).doc(docId);
  const QVariantMap changes{{QStringLiteral("state"), QStringLiteral("launched")},
                            {QStringLiteral("sessionId"), sessionId},
                            {QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp()}};
  co_await firestore.update(ref, changes);
}
// Not a coroutine itself: it moves the strings into the inner task and returns that.
QCoro::Task<void> markScheduledLaunched(QString uid, QString docId, QString sessionId) {
  return markScheduledLaunched(cloud::Firestore::instance(), std::move(uid), std::move(docId), std::move(sessionId));
}
