// Background copies of what the user keeps locally into the signed-in account's cloud: session
// documents, transcripts with screenshots, and the resume library. Every operation reads the
// account and the proxy session token once, at its start; while nobody is signed in each one does
// nothing; every failure is written as one debug line with a fixed prefix and swallowed, except
// deleteSyncedSession's.
#pragma once

#include "object_store.h"
#include "model/cached_resume.h"
#include "model/enums.h"
#include "model/session.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QString>

#include <optional>

class AuthState;

// Users/{uid}/Sessions/{sessionId}: title, startTime, interviewType.
QCoro::Task<void> syncSessionOpened(InterviewType interviewType, QString sessionId, std::optional<QDateTime> startTime,
                                    std::optional<QString> title);
// The transcript first (when asked and a token is there), then the completed session document.
QCoro::Task<void> syncSessionOnFinish(Session session, bool uploadTranscript);
// The same sync, telling whether everything it tried went through (false after a logged failure),
// so that a session whose sync failed can be tried again later.
QCoro::Task<bool> syncFinishedSession(Session session, bool uploadTranscript);
QCoro::Task<void> renameSyncedSession(QString sessionId, QString title);
// The backend deletes the cloud copy; its failure reaches the caller. Without a token: nothing.
QCoro::Task<void> deleteSyncedSession(QString sessionId);
// The resume's document (and its file, once, when a path is given); gives the file's key.
QCoro::Task<std::optional<QString>> syncResume(CachedResume resume, std::optional<QString> filePath = std::nullopt);
QCoro::Task<void> deleteSyncedResume(CachedResume resume);
// Every stored session (with its transcript) or resume, one after another; a back-fill stops
// when another account signs in. Sessions are read one at a time, and their back-fill stops once
// the settings record no longer has syncEnabled (it is read before each session).
QCoro::Task<void> backfillAllSyncedSessions(ObjectDatabase db);
// Syncs the sessions whose sync did not finish in an earlier run (a crash, a kill, a close before
// the upload ended), once per opened database, as soon as an account with its token is there.
void syncPendingSessionsOnSignIn(AuthState& auth);
QCoro::Task<void> backfillSyncedResumes(ObjectDatabase db);
