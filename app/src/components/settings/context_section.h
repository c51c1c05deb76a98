// The resume library a session starts from: add a resume from a file, see the library newest
// first with its notes, write a resume's recent projects and delete resumes here and in the cloud.
#pragma once

#include "components/settings/settings_section.h"
#include "object_store.h"
#include "model/cached_resume.h"

#include <engine/stream.h>

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <optional>
#include <vector>

class PremiumButton;
class TextView;
class QVBoxLayout;

// Newest first by creation time; a resume without one counts as created at `now`.
std::vector<CachedResume> sortedResumes(std::vector<CachedResume> resumes, const QDateTime& now);
// "Added 2025-03-07  ·  Recent projects written" and the like.
QString resumeNotes(const CachedResume& resume);
QString formatResumeDate(const QDateTime& at);

class ResumeLibrary : public QWidget {
  Q_OBJECT
 public:
  explicit ResumeLibrary(ObjectDatabase db, QWidget* parent = nullptr);

  bool busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  const std::vector<CachedResume>& entries() const { return entries_; }
  PremiumButton* addButton() const { return add_; }
  TextView* countText() const { return count_; }
  // The rows' file names and notes, top to bottom.
  std::vector<std::pair<QString, QString>> rowTexts() const;
  QWidget* rowsBox() const { return rows_; }

  void uploadNew();
  void remove(const CachedResume& resume);
  void editProjects(const CachedResume& resume);

 private:
  QCoro::Task<void> runUpload();
  QCoro::Task<void> runDelete(CachedResume resume);
  void onResumes(std::vector<CachedResume> resumes);
  void render();

  ObjectDatabase db_;
  bool busy_ = false;
  std::optional<QString> error_;
  std::vector<CachedResume> entries_;
  engine::Subscription watch_;
  PremiumButton* add_;
  QWidget* rows_;
  QVBoxLayout* rowsLayout_;
  TextView* count_;
  QWidget* errorBox_;
  TextView* errorText_;
};

class ContextSection : public SettingsSection {
  Q_OBJECT
 public:
  explicit ContextSection(ObjectDatabase db, QWidget* parent = nullptr);
  bool ready() const { return ready_; }
  ResumeLibrary* library() const { return library_; }

 private:
  QCoro::Task<void> load();
  ObjectDatabase db_;
  bool ready_ = false;
  ResumeLibrary* library_ = nullptr;
};
