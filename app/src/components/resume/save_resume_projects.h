// Keeps the recent-projects text of a resume: stored when it changed, uploaded when resume sync
// is on.
#pragma once

#include "object_store.h"
#include "model/cached_resume.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

// Trims `text` (empty: none). When that differs from the resume's projects, stores the resume
// with it in one write transaction of `db` and then, on its own, reads the settings record and
// starts the resume's cloud upload when syncResumes is set. Completes with the resume as it now
// is as soon as the local write is done; a failed write fails the task. An unchanged text writes
// nothing. Callers keep the returned resume in place of theirs, so that their next save compares
// against what is stored.
QCoro::Task<CachedResume> saveResumeProjects(ObjectDatabase db, CachedResume resume, QString text);

// The cloud upload started after a change; unset: none. Start-up sets the cloud sync's.
using ResumeUpload = std::function<QCoro::Task<void>(CachedResume)>;
void setResumeUpload(ResumeUpload upload);
