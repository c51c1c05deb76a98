/*
 * Sorts a failed open into a kind by words found in its error text, words a sentence for each
 * kind, and moves the folder away while the store is closed. The first two steps work on a plain
 * value, so the page can be built without touching the store again.
 */
#include "database_problem.h"

#include "object_store.h"

#include <engine/task.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

DatabaseProblem describeDatabaseProblem(std::optional<QString> uid, std::exception_ptr error) {
  DatabaseProblem p;
  p.uid = std::move(uid);
  // A failure here leaves the directory empty, and the kind and detail are still filled in.
  try {
    p.directory = databaseDirectoryFor(p.uid);
  } catch (const std::exception&) {
    // The folder itself is what cannot be reached; the detail says so.
  }
  p.detail = QString::fromStdString(engine::describeException(error));
  // Lowered once, so the words searched for must be lower case. The first group that matches wins,
  // and with no match the kind stays other.
  const QString lower = p.detail.toLower();
  if (lower.contains(QLatin1String("newer version")))
    p.kind = DatabaseProblem::Kind::newer;
  else if (lower.contains(QLatin1String("locked")) || lower.contains(QLatin1String("busy")) ||
           lower.contains(QLatin1String("already open")))
    p.kind = DatabaseProblem::Kind::locked;
  else if (lower.contains(QLatin1String("not a database")) || lower.contains(QLatin1String("malformed")) ||
           lower.contains(QLatin1String("corrupt")))
    p.kind = DatabaseProblem::Kind::damaged;
  return p;
}

QString databaseProblemMessage(const DatabaseProblem& problem) {
  switch (problem.kind) {
    case DatabaseProblem::Kind::damaged:
      return QStringLiteral("The file that holds your sessions and settings is damaged and cannot be read.");
    case DatabaseProblem::Kind::locked:
      return QStringLiteral("The file that holds your sessions and settings is in use by another program.");
    case DatabaseProblem::Kind::newer:
      return QStringLiteral(
          "The file that holds your sessions and settings was written by a newer version of "
          "Vantrelle.");
    case DatabaseProblem::Kind::other:
      break;
  }
  return QStringLiteral("The file that holds your sessions and settings could not be opened.");
}

QCoro::Task<QString> moveDatabaseAside(std::optional<QString> uid) {
  const QString dir = databaseDirectoryFor(uid);
  QString target;
  // The lambda refers to locals of this coroutine, which stay alive in its frame until the await
  // below is over.
  auto moving = withObjectStoreClosed(uid, [&dir, &target] {
    if (!QFileInfo(dir).isDir()) throw std::runtime_error("There is no database folder to move aside.");
    const QString stem =
        dir + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    target = stem;
    // If the name for this second is taken, -2 is tried, then -3, so an earlier folder set aside
    // is not replaced.
    for (int n = 2; QFileInfo::exists(target); ++n) target = stem + QLatin1Char('-') + QString::number(n);
    if (!QDir().rename(dir, target)) throw std::runtime_error("Could not move " + dir.toStdString() + " aside.");
  });
  co_await std::move(moving);
  co_return target;
}
