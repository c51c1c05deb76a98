// A local database that cannot be opened (damaged, locked, written by a newer version): what
// the user is told, and the way out that keeps their data: move it aside, never delete it.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>

struct DatabaseProblem {
  enum class Kind { damaged, locked, newer, other };
  Kind kind = Kind::other;
  std::optional<QString> uid;  // none: the guest's database
  QString directory;           // the folder of that database
  QString detail;              // the error as the store gave it
};

// Reads the failure of an open of `uid`'s database into a problem.
DatabaseProblem describeDatabaseProblem(std::optional<QString> uid, std::exception_ptr error);

// The sentence that says what happened, for the problem page.
QString databaseProblemMessage(const DatabaseProblem& problem);

// Renames the database folder of `uid` to a free "<folder>.damaged-<date>-<time>" beside it and
// gives that new path; the next open starts an empty store. When that database is the open one
// (its settings could not be read), it is closed first. Fails with std::runtime_error.
QCoro::Task<QString> moveDatabaseAside(std::optional<QString> uid);
