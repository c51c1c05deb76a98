/*
 * Fills a new resume entry from its arguments, leaving isarId at kNewId and cloudKey and projects
 * absent.
 */
#include "model/cached_resume.h"

#include <engine/clock.h>

#include <QUuid>

CachedResume CachedResume::create(QString fileName, std::optional<QString> fullText, QString summary) {
  CachedResume r;
  r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  r.fileName = std::move(fileName);
  r.fullText = std::move(fullText);
  r.summary = std::move(summary);
  r.createdAt = engine::wallNow();
  return r;
}
