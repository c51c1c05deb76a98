/*
 * Shows the saved resumes as a list that follows the database, and lets the user add, annotate and
 * delete them. The section starts with a loading body and swaps in the library once the app
 * settings have been read. Adding and deleting change the database only; the watch set up in the
 * library's constructor then delivers the new list to onResumes, which sorts it and calls render.
 * render rebuilds the rows, the count, the button and the error box from entries_, busy_ and
 * error_, so code that changes one of these must call it afterwards. Slow work runs in coroutines,
 * which may touch the widget after a wait only if it is still alive.
 */
#include "components/settings/context_section.h"

#include "components/settings/settings_style.h"
#include "components/settings/settings_support.h"
#include "components/ui/painted_box.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "model/settings_writer.h"
#include "native/api.h"
#include "resume_upload.h"
#include "theme.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace look = settings_style::context;

// `now` is passed in once, so undated resumes compare equal to each other and the order stays
// consistent for the whole sort. With `now` at 12:00, an undated resume comes before one created
// at 11:00. The sort is stable, so equal times keep the order they arrived in.
std::vector<CachedResume> sortedResumes(std::vector<CachedResume> resumes, const QDateTime& now) {
  std::stable_sort(resumes.begin(), resumes.end(), [&now](const CachedResume& a, const CachedResume& b) {
    return a.createdAt.value_or(now) > b.createdAt.value_or(now);
  });
  return resumes;
}

// Uses the local calendar day, which can differ from the stored one: 23:30 UTC on 2025-03-07 reads
// 2025-03-08 where local time is an hour ahead. Month and day are padded to two digits, so March
// gives "03".
QString formatResumeDate(const QDateTime& at) {
  const QDate d = at.toLocalTime().date();
  return QStringLiteral("%1-%2-%3")
      .arg(d.year())
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString resumeNotes(const CachedResume& resume) {
  QStringList notes;
  if (resume.createdAt) notes << QStringLiteral("Added ") + formatResumeDate(*resume.createdAt);
  // Text made only of spaces or line breaks counts as not written, the same as no text at all.
  const bool written = resume.projects && !resume.projects->trimmed().isEmpty();
  notes << (written ? QStringLiteral("Recent projects written") : QStringLiteral("No recent projects yet"));
  return notes.join(QStringLiteral("  ·  "));
}

namespace {

class DocumentBadge : public QWidget {
 public:
  DocumentBadge() { setFixedSize(look::kBadgeSize, look::kBadgeSize); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::surfaceHigh());
    p.drawRoundedRect(QRectF(rect()), look::kBadgeRadius, look::kBadgeRadius);
    paintIcon(p, Icons::document, QRectF(rect()), look::kBadgeIcon, AppColors::textSecondary());
  }
};

}  // namespace

// ---- ResumeLibrary -----------------------------------------------------------------------------

ResumeLibrary::ResumeLibrary(ObjectDatabase db, QWidget* parent) : QWidget(parent), db_(std::move(db)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setSpacing(look::kHeaderGap);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(look::kHeaderTextGap);
  texts->addWidget(new TextView(QStringLiteral("Resume library"), AppText::eyebrow()));
  texts->addWidget(plainText(QStringLiteral("Upload once, then choose the right profile when you start a session."),
                             look::kLeadSize, AppColors::textSecondary()));
  header->addLayout(texts, 1);
  add_ = new PremiumButton(
      {.onPressed = [this] { uploadNew(); }, .label = QStringLiteral("Add resume"), .icon = Icons::upload});
  header->addWidget(add_, 0, Qt::AlignVCenter);
  col->addLayout(header);
  col->addSpacing(look::kListGap);

  rows_ = new PaintedBox({.fill = withOpacity(AppColors::overlay(), look::kListFillOpacity),
                          .border = AppColors::border(),
                          .radius = look::kListRadius,
                          .clip = true});
  rowsLayout_ = new QVBoxLayout(rows_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  col->addWidget(rows_);
  col->addSpacing(look::kFooterGap);

  auto* footer = new QHBoxLayout;
  count_ = plainText(QString(), look::kNoteSize, AppColors::textMuted());
  footer->addWidget(count_, 1);
  footer->addWidget(new TextView(QStringLiteral("TXT  MD  DOCX  PDF"), look::kKinds.withColor(AppColors::textMuted())));
  col->addLayout(footer);

  // The gap above the error is a margin inside errorBox_, so hiding this outer widget removes the
  // gap along with the message.
  errorBox_ = new QWidget;
  auto* eb = new QVBoxLayout(errorBox_);
  eb->setContentsMargins(0, look::kErrorGap, 0, 0);
  auto* box = new PaintedBox({.fill = withOpacity(AppColors::danger(), look::kErrorFillOpacity),
                              .border = withOpacity(AppColors::danger(), look::kErrorBorderOpacity),
                              .radius = look::kErrorRadius});
  auto* bl = new QVBoxLayout(box);
  bl->setContentsMargins(look::kErrorPadding);
  errorText_ = plainText(QString(), look::kLeadSize, AppColors::danger());
  bl->addWidget(errorText_);
  eb->addWidget(box);
  col->addWidget(errorBox_);

  // The callbacks hold a QPointer, not a bare `this`, so one that runs after the widget is gone
  // does nothing.
  QPointer<ResumeLibrary> self(this);
  watch_ = cachedResumes(db_).watch(true).listen(
      [self](std::vector<CachedResume> all) {
        if (self) self->onResumes(std::move(all));
      },
      [self](std::exception_ptr) {
        // An error from the watch is treated as an empty list, so the rows give way to "No resumes
        // yet."
        if (self) self->onResumes({});
      });
  // Fills in the rows, the count and the hidden error box without relying on the watch having
  // delivered a list.
  render();
}

void ResumeLibrary::onResumes(std::vector<CachedResume> resumes) {
  entries_ = sortedResumes(std::move(resumes), QDateTime::currentDateTime());
  render();
}

// Uses the same entries_ and resumeNotes as render, so the pairs match the rows on screen without
// reading any widget.
std::vector<std::pair<QString, QString>> ResumeLibrary::rowTexts() const {
  std::vector<std::pair<QString, QString>> out;
  for (const auto& r : entries_) out.emplace_back(r.fileName, resumeNotes(r));
  return out;
}

// Throws all rows away and builds them again rather than updating them in place. It can be called
// at any time once the constructor has created the widgets.
void ResumeLibrary::render() {
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // deleteLater keeps the old row alive until control is back in the event loop, so a row
      // whose own button led here is not destroyed under its handler. hide takes it off the screen
      // at once.
      w->hide();
      w->deleteLater();
    }
    // takeAt hands the layout item to the caller; deleting the item does not delete the widget it
    // held.
    delete item;
  }
  if (entries_.empty()) {
    auto* empty = new QWidget;
    auto* l = new QVBoxLayout(empty);
    l->setContentsMargins(look::kEmptyPadding);
    auto* t = plainText(QStringLiteral("No resumes yet."), look::kEmptySize, AppColors::textSecondary());
    t->setAlignment(Qt::AlignHCenter);
    l->addWidget(t);
    rowsLayout_->addWidget(empty);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // Each row works on its own copy, which the button callbacks capture. A reference into
    // entries_ would dangle as soon as the next list replaced the vector.
    const CachedResume r = entries_[i];
    // Lines go between rows only, so three resumes get two lines.
    if (i > 0) {
      auto* line = new PaintedBox({.fill = AppColors::hairline()});
      line->setFixedHeight(1);
      rowsLayout_->addWidget(line);
    }
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(look::kRowPadding);
    l->setSpacing(0);
    l->addWidget(new DocumentBadge, 0, Qt::AlignVCenter);
    l->addSpacing(look::kBadgeGap);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(look::kRowTextGap);
    auto* name = plainText(r.fileName, look::kNameSize, AppColors::textPrimary(), look::kNameWeight);
    name->setSingleLine(true);
    texts->addWidget(name);
    texts->addWidget(plainText(resumeNotes(r), look::kNoteSize, AppColors::textMuted()));
    l->addLayout(texts, 1);
    l->addWidget(new IconGhostButton(
        Icons::edit, [this, r] { editProjects(r); }, QStringLiteral("Recent projects"), false));
    l->addWidget(new IconGhostButton(
        Icons::deleteIcon, [this, r] { remove(r); }, QStringLiteral("Delete"), true));
    rowsLayout_->addWidget(row);
  }
  // The limit is only displayed here; reaching it does not disable the add button.
  count_->setText(QStringLiteral("%1 of %2 saved").arg(entries_.size()).arg(kResumeLibraryLimit));
  add_->rebuild({.onPressed = [this] { uploadNew(); },
                 .label = QStringLiteral("Add resume"),
                 .icon = Icons::upload,
                 .loading = busy_});
  errorText_->setText(error_.value_or(QString()));
  errorBox_->setVisible(error_.has_value());
}

// Ignores the click while an earlier resume is still being added; runUpload sets busy_ once a file
// has been chosen.
void ResumeLibrary::uploadNew() {
  if (busy_) return;
  engine::spawn(runUpload(), "resume add");
}

// Works in two stages, picking a file and then adding it. `alive` is taken before the first wait
// and checked after each one, since the widget can be destroyed in between.
QCoro::Task<void> ResumeLibrary::runUpload() {
  auto alive = engine::watch(this);
  std::optional<QString> path;
  try {
    auto picking = pickResumeFile(db_);
    path = co_await std::move(picking);
  } catch (const ResumeUploadException& e) {
    // busy_ has not been set yet at this stage, so showing the message is all there is to do.
    if (alive) {
      error_ = e.message();
      render();
    }
    co_return;
  }
  // No path means no file was chosen; the coroutine ends without changing anything, and an earlier
  // error stays visible.
  if (!alive || !path) co_return;
  busy_ = true;
  error_.reset();
  render();
  // The failure is kept in a local because the widget may be gone when the exception arrives. It
  // moves to error_ only after the alive check below.
  std::optional<QString> failure;
  try {
    auto adding = addResume(db_, *path);
    co_await std::move(adding);
  } catch (const ResumeUploadException& e) {
    failure = e.message();
  } catch (const native::CoreException& e) {
    failure = e.toString();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    // With this last handler, every exception from adding still leads to the lines that clear
    // busy_; otherwise the button would stay in its loading state.
    failure = QStringLiteral("The resume could not be added.");
  }
  if (!alive) co_return;
  // After a success `failure` is empty, so this also leaves the error box hidden. The new row
  // comes through the watch, not from here.
  error_ = failure;
  busy_ = false;
  render();
}

void ResumeLibrary::remove(const CachedResume& resume) { engine::spawn(runDelete(resume), "resume delete"); }

// Takes the resume by value so that the coroutine owns it across the wait. If the local removal
// throws, the cloud copy is left alone. Nothing after the wait uses `this`, so no alive check is
// needed.
QCoro::Task<void> ResumeLibrary::runDelete(CachedResume resume) {
  auto removing = cachedResumes(db_).remove(resume.isarId);
  co_await std::move(removing);
  // The cloud copy goes after the local one, without waiting; its failures are only logged.
  engine::spawn(settingsServices().deleteSyncedResume(resume), "resume cloud delete");
}

void ResumeLibrary::editProjects(const CachedResume& resume) {
  // Does nothing when no editor function has been set in the services.
  if (auto& edit = settingsServices().editRecentProjects) engine::spawn(edit(this, db_, resume), "recent projects");
}

// ---- ContextSection ----------------------------------------------------------------------------

ContextSection::ContextSection(ObjectDatabase db, QWidget* parent)
    : SettingsSection(QStringLiteral("Context"),
                      QStringLiteral("Resumes and default instructions to pull from at launch"), nullptr, parent),
      db_(std::move(db)) {
  setBody(loadingBody());
  engine::spawn(load(), "context settings load");
}

QCoro::Task<void> ContextSection::load() {
  auto alive = engine::watch(this);
  // The settings themselves are not used; the section only waits for the read to finish before it
  // builds the library.
  auto read = readAppSettings(db_);
  co_await std::move(read);
  if (!alive) co_return;
  ready_ = true;
  // library() returns null until this point, so callers need to check ready() first.
  library_ = new ResumeLibrary(db_);
  setBody(scrollingBody(library_));
}
