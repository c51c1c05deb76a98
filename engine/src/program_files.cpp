/*
 * Locates a library file, preferring a copy beside the executable to the installed library folder.
 */
#include "engine/program_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace engine {

QString programLibraryPath(const QString& fileName, const QString& executableDir) {
  const QDir exe(executableDir.isEmpty() ? QCoreApplication::applicationDirPath() : executableDir);
  const QString beside = exe.absoluteFilePath(fileName);
  if (QFileInfo::exists(beside)) return beside;
  // Returned without an existence check, even when neither place has the file.
  return QDir::cleanPath(exe.absoluteFilePath(QString::fromLatin1(kInstalledLibraryDir) + '/' + fileName));
}

}  // namespace engine
