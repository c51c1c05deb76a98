#include "app_dirs.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

AppDirsOverrides& overrides() {
  static AppDirsOverrides o;
  return o;
}

fs::path toPath(const QString& s) { return fs::path(s.toStdString()); }

const QString kBundleId = QStringLiteral("com.tovrin.vantrelle");
// The database engine's file inside each user's directory.
constexpr const char* kDatabaseFileName = "default.sqlite";

}  // namespace

void makePrivateDirectory(const QString& path) {
  std::error_code ec;
  const fs::path p = toPath(path);
  if (fs::is_directory(p, ec)) return;
  // Each missing level is created on its own so that every one of them is owner-only.
  if (p.has_parent_path() && p.parent_path() != p)
    makePrivateDirectory(QString::fromStdString(p.parent_path().string()));
  if (!fs::create_directory(p, ec) && !fs::is_directory(p))
    throw std::runtime_error("Cannot create directory " + path.toStdString());
  fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
}

namespace {

void renameEntry(const QString& from, const QString& to) {
  if (overrides().rename) {
    overrides().rename(from, to);
    return;
  }
  fs::rename(toPath(from), toPath(to));
}

}  // namespace

void setAppDirsOverrides(AppDirsOverrides o) { overrides() = std::move(o); }

QString appDataDirectory() {
  QString dir;
  if (overrides().appData) {
    dir = *overrides().appData;
  } else {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) throw std::runtime_error("No application-support directory");
    dir = base + QLatin1Char('/') + kBundleId;
  }
  makePrivateDirectory(dir);
  return dir;
}

QString documentsDirectory() {
  if (overrides().documents) return *overrides().documents;
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (dir.isEmpty()) throw std::runtime_error("No Documents directory");
  return dir;
}

void copyDir(const QString& source, const QString& destination) {
  const fs::path dst = toPath(destination);
  fs::create_directories(dst);
  for (const fs::directory_entry& entry : fs::directory_iterator(toPath(source))) {
    const fs::path target = dst / entry.path().filename();
    // A linked directory could point back into the tree or out of it: it is not copied.
    if (entry.is_symlink() && entry.is_directory()) continue;
    if (entry.is_directory()) {
      copyDir(QString::fromStdString(entry.path().string()), QString::fromStdString(target.string()));
    } else if (entry.is_regular_file()) {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

void moveIfMissing(const QString& from, const QString& to) {
  const fs::path src = toPath(from);
  const fs::path dst = toPath(to);
  std::error_code ec;
  const fs::file_status status = fs::status(src, ec);
  if (!fs::exists(status)) return;
  if (fs::exists(fs::symlink_status(dst, ec))) return;
  if (dst.has_parent_path()) makePrivateDirectory(QString::fromStdString(dst.parent_path().string()));
  try {
    renameEntry(from, to);
    return;
  } catch (const fs::filesystem_error&) {
    // Renaming is impossible across file systems: copy through a temporary entry instead.
  }
  const QString temporary = to + QStringLiteral(".moving");
  const fs::path tmp = toPath(temporary);
  // A leftover from an interrupted copy (e.g. a stale journal) must not mix with the fresh one.
  fs::remove_all(tmp);
  if (fs::is_directory(status))
    copyDir(from, temporary);
  else
    fs::copy_file(src, tmp, fs::copy_options::overwrite_existing);
  fs::rename(tmp, dst);
  fs::remove_all(src);
}

bool carriesOwnDataMarker(const QString& path) {
  std::error_code ec;
  const fs::path p = toPath(path);
  if (!fs::is_directory(p, ec)) return fs::is_regular_file(p, ec);
  for (const fs::directory_entry& entry : fs::directory_iterator(p, ec)) {
    if (entry.is_directory(ec) && !entry.is_symlink(ec) && fs::is_regular_file(entry.path() / kDatabaseFileName, ec))
      return true;
  }
  return false;
}

QString migratedFromDocuments(const QString& name) {
  const QString target = appDataDirectory() + QLatin1Char('/') + name;
  std::optional<QString> legacy;
  try {
    legacy = documentsDirectory() + QLatin1Char('/') + name;
    // A Documents folder of that name that is not ours belongs to someone else: leave it there.
    if (!carriesOwnDataMarker(*legacy)) return target;
    moveIfMissing(*legacy, target);
  } catch (const std::exception& e) {
    qDebug().noquote()
        << QStringLiteral("Moving %1 out of Documents failed: %2").arg(name, QString::fromUtf8(e.what()));
    std::error_code ec;
    if (legacy && !fs::exists(fs::symlink_status(toPath(target), ec)) && fs::exists(toPath(*legacy), ec))
      return *legacy;
  }
  return target;
}
