// Where the per-user data lives: the application-support directory, and the one-time move of
// legacy entries out of the Documents folder.
#pragma once

#include <QString>

#include <functional>
#include <optional>

// The application-support directory (created with its parents, owner-only, when missing).
// Throws std::runtime_error when it cannot be created.
QString appDataDirectory();

// The user's Documents directory.
QString documentsDirectory();

// The path the caller is to use for the entry `name` below the application-support directory.
// A legacy entry of that name in Documents is moved there first when the target does not exist
// and the entry carries the program's marker (carriesOwnDataMarker);
// when that move fails, the legacy path is returned as long as nothing exists at the target.
QString migratedFromDocuments(const QString& name);

// True for a file, or for a folder holding at least one user directory with the database file:
// the only legacy folders the move takes.
bool carriesOwnDataMarker(const QString& path);

// Moves `from` to `to` unless `from` is missing or `to` exists. Falls back to a copy through
// "<to>.moving" when renaming is impossible (another file system). Throws on failure.
void moveIfMissing(const QString& from, const QString& to);

// Creates the directory and its missing parents, each readable by the owner only.
void makePrivateDirectory(const QString& path);

// Copies a directory tree; symbolic links to directories are skipped, not followed.
void copyDir(const QString& source, const QString& destination);

// Test seams: fixed directories in place of the system's, and a rename that may fail.
struct AppDirsOverrides {
  std::optional<QString> appData;
  std::optional<QString> documents;
  // Called in place of the file system's rename; throw std::filesystem::filesystem_error to fail.
  std::function<void(const QString& from, const QString& to)> rename;
};
void setAppDirsOverrides(AppDirsOverrides overrides);
