#include "engine/program_files.h"

#include "engine/app_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace engine {

QString programLibraryDir(const QString& executableDir) {
  const QDir exe(executableDir.isEmpty() ? QCoreApplication::applicationDirPath() : executableDir);
  if (QFileInfo::exists(exe.filePath(QString::fromLatin1(kAppLibraryName)))) return exe.absolutePath();
  return QDir::cleanPath(exe.absoluteFilePath(QString::fromLatin1(kInstalledLibraryDir)));
}

}  // namespace engine
