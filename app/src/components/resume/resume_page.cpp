#include "components/resume/resume_page.h"

#include "auth_state.h"
#include "cloud_sync.h"
#include "components/resume/resume_views.h"
#include "components/ui/app_dialog.h"
#include "components/ui/kit_paint.h"
#include "components/ui/painted_box.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/scroll_column.h"
#include "components/ui/segmented_picker.h"
#include "components/ui/spinner.h"
#include "components/ui/text_view.h"
#include "file_dialogs.h"
#include "resume_upload.h"
#include "fonts_icons.h"
#include "shell_open.h"

#include <engine/task.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kJobLimit = 20000;
constexpr int kPreviewDelayMs = 450;
constexpr int kMessageCycleMs = 6000;

QString stepLabel(ResumePage::Step s) {
  switch (s) {
    case ResumePage::Step::resume:
      return QStringLiteral("Resume");
    case ResumePage::Step::job:
      return QStringLiteral("Job");
    case ResumePage::Step::review:
      return QStringLiteral("Review");
    case ResumePage::Step::exportStep:
      return QStringLiteral("Export");
  }
  return {};
}

QString sectionLabel(ResumePage::Section s) {
  switch (s) {
    case ResumePage::Section::summary:
      return QStringLiteral("Summary");
    case ResumePage::Section::skills:
      return QStringLiteral("Skills");
    case ResumePage::Section::experience:
      return QStringLiteral("Experience");
    case ResumePage::Section::education:
      return QStringLiteral("Education");
    case ResumePage::Section::contact:
      return QStringLiteral("Contact");
  }
  return {};
}

TextView* text(const QString& s, TextStyle style, QWidget* parent) { return new TextView(s, style, parent); }

TextStyle stepTitleStyle() { return TextStyle{17, 600, -0.2, {}, AppColors::textPrimary()}; }

// Dated records first, newest first; records without a date after them.
template <typename T>
void sortNewestFirst(std::vector<T>& list) {
  std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) {
    if (a.createdAt.has_value() != b.createdAt.has_value()) return a.createdAt.has_value();
    if (!a.createdAt) return false;
    return *a.createdAt > *b.createdAt;
  });
}

// A three-pass box blur on a quarter-size copy: close to a Gaussian of the given sigma at full
// size, and cheap enough to run on each change of the wizard.
QImage blurred(const QImage& source, double sigma) {
  if (source.isNull()) return {};
  constexpr int kScale = 4;
  QImage small = source
                     .scaled(std::max(1, source.width() / kScale), std::max(1, source.height() / kScale),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int radius = std::max(1, int(std::lround(sigma / kScale * 0.87)));  // three passes of width 2r+1
  const int w = small.width(), h = small.height();
  std::vector<std::uint32_t> tmp(size_t(w) * h);
  auto pass = [&](bool horizontal) {
    const int len = horizontal ? w : h, lines = horizontal ? h : w;
    for (int line = 0; line < lines; ++line) {
      auto px = [&](int i) -> std::uint32_t& {
        int x = horizontal ? i : line, y = horizontal ? line : i;
        return reinterpret_cast<std::uint32_t*>(small.scanLine(y))[x];
      };
      std::vector<std::uint32_t> src(len);
      for (int i = 0; i < len; ++i) src[i] = px(i);
      int sum[4] = {0, 0, 0, 0};
      auto add = [&](std::uint32_t v, int sign) {
        for (int c = 0; c < 4; ++c) sum[c] += sign * int((v >> (8 * c)) & 0xff);
      };
      for (int i = -radius; i <= radius; ++i) add(src[std::clamp(i, 0, len - 1)], 1);
      const int n = 2 * radius + 1;
      for (int i = 0; i < len; ++i) {
        std::uint32_t out = 0;
        for (int c = 0; c < 4; ++c) out |= std::uint32_t(sum[c] / n) << (8 * c);
        px(i) = out;
        add(src[std::clamp(i - radius, 0, len - 1)], -1);
        add(src[std::clamp(i + radius + 1, 0, len - 1)], 1);
      }
    }
  };
  for (int k = 0; k < 3; ++k) {
    pass(true);
    pass(false);
  }
  (void)tmp;
  return small.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Keeps what bound inputs of an old body point into alive until that body is gone: as the last
// child of the body it is destroyed after every input in it.
template <typename T>
class KeepWhileShown : public QObject {
 public:
  KeepWhileShown(std::unique_ptr<T> kept, QObject* body) : QObject(body), kept_(std::move(kept)) {}

 private:
  std::unique_ptr<T> kept_;
};

// The wizard's own window, never shown on screen: it paints the page's canvas so that its picture
// under the cover has the palette's ground.
class WizardSurface : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), AppColors::canvas());
  }
};

// The progress view while tailoring runs.
class GeneratingView : public QWidget {
 public:
  GeneratingView(int message, QWidget* parent) : QWidget(parent), message_(message) { spin_.setSpinning(true); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette& pal = AppColors::active();
    double y = height() / 2.0 - 60;
    paintSpinner(p, QRectF(width() / 2.0 - 14, y, 28, 28), 2.5, pal.accent, spin_.phase());
    y += 28 + 20;
    QFont title(QStringLiteral("Geist"));
    title.setPixelSize(15);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(pal.textPrimary);
    p.drawText(QRectF(0, y, width(), 20), Qt::AlignCenter, QStringLiteral("Tailoring your resume"));
    y += 20 + 8;
    QFont body(QStringLiteral("Geist"));
    body.setPixelSize(13);
    p.setFont(body);
    p.setPen(pal.textSecondary);
    p.drawText(QRectF(0, y, width(), 18), Qt::AlignCenter, ResumePage::generatingMessages()[message_]);
    y += 18 + 4;
    body.setPixelSize(12);
    p.setFont(body);
    p.setPen(pal.textTertiary);
    p.drawText(QRectF(0, y, width(), 16), Qt::AlignCenter, QStringLiteral("Usually 15 to 40 seconds."));
  }

 private:
  int message_;
  SpinnerPhase spin_{this, 1067};
};

// A flow of fixed-size cards that wraps, 12 px apart both ways.
class CardWrap : public QWidget {
 public:
  explicit CardWrap(QWidget* parent) : QWidget(parent) {}
  void add(QWidget* w) {
    w->setParent(this);
    items_.push_back(w);
    relayout();
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  QSize sizeHint() const override { return {600, heightForWidth(600)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }

 private:
  void relayout() {
    place(width(), true);
    updateGeometry();
  }
  int place(int width, bool apply) const {
    int x = 0, y = 0, rowH = 0;
    for (QWidget* w : items_) {
      QSize s = w->size();
      if (x > 0 && x + s.width() > width) {
        x = 0;
        y += rowH + 12;
        rowH = 0;
      }
      if (apply) w->move(x, y);
      x += s.width() + 12;
      rowH = std::max(rowH, s.height());
    }
    return y + rowH;
  }
  std::vector<QWidget*> items_;
};

QScrollArea* scrolling(QWidget* content, QWidget* parent) {
  auto* area = new ScrollColumn({}, parent);
  area->column()->addWidget(content);
  return area;
}

}  // namespace

// ---- services ---------------------------------------------------------------------------------

ResumeServices ResumeServices::real(AuthState* auth) {
  ResumeServices s;
  s.account = AccountReaders::of(auth);
  s.tailor = [](QString token, QString resumeText, QString job) {
    return native::tailorResume(token, resumeText, job);
  };
  s.preview = [](QString json) { return native::previewResume(json); };
  s.renderPdf = [](QString json, QString path) { return native::renderResumePdf(json, path); };
  s.savePath = [](QWidget* context, QString suggested) {
    return pickSaveFile(context, QStringLiteral("Save resume"), suggested, {QStringLiteral("pdf")},
                        QStringLiteral("PDF document"));
  };
  s.confirm = [](QWidget* context, QString title, QString message) {
    return confirmDestructive(context, title, message);
  };
  s.pickResumeFile = [](ObjectDatabase db, QWidget*) { return ::pickResumeFile(std::move(db)); };
  s.addResume = [](ObjectDatabase db, QString path) { return ::addResume(std::move(db), std::move(path)); };
  s.deleteSyncedResume = [](CachedResume r) { engine::spawn(::deleteSyncedResume(std::move(r)), "resume delete"); };
  s.open = [](QString path) { engine::spawn(openWithShell(path), "open saved resume"); };
  s.reveal = [](QString path) { engine::spawn(revealInFileManager(path), "reveal saved resume"); };
  return s;
}

// ---- page ---------------------------------------------------------------------------------------

ResumePage::ResumePage(ObjectDatabase db, AuthState* auth, QWidget* parent)
    : ResumePage(std::move(db), ResumeServices::real(auth), parent) {}

ResumePage::ResumePage(ObjectDatabase db, ResumeServices services, QWidget* parent)
    : QWidget(parent), db_(std::move(db)), services_(std::move(services)) {
  init();
}

ResumePage::~ResumePage() {
  previewTimer_.stop();
  // The wizard's widgets hold pointers into the draft: they go first.
  wizard_.reset();
}

void ResumePage::init() {
  setFocusPolicy(Qt::NoFocus);
  wizard_ = std::make_unique<WizardSurface>();
  wizard_->setAttribute(Qt::WA_DontShowOnScreen);
  // An off-screen window: closing the main window still ends the program.
  wizard_->setAttribute(Qt::WA_QuitOnClose, false);
  wizard_->setFocusPolicy(Qt::NoFocus);
  frame_ = new QVBoxLayout(wizard_.get());
  frame_->setSpacing(0);
  wizard_->resize(std::max(width(), 900), std::max(height(), 640));
  wizard_->show();

  previewTimer_.setSingleShot(true);
  connect(&previewTimer_, &QTimer::timeout, this, [this] { engine::spawn(renderPreview(), "resume preview"); });
  generatingTimer_.setInterval(kMessageCycleMs);
  connect(&generatingTimer_, &QTimer::timeout, this, [this] {
    generatingMessage_ = (generatingMessage_ + 1) % 3;
    rebuild();
  });
  snapshotTimer_.setSingleShot(true);
  snapshotTimer_.setInterval(120);
  connect(&snapshotTimer_, &QTimer::timeout, this, [this] { takeSnapshot(); });
  job_.addListener([this] {
    if (counter_)
      counter_->setText(QString::number(job_.text().size()) + QStringLiteral(" / ") + QString::number(kJobLimit));
    refreshHeader();
    scheduleSnapshot();
  });
  watchLibrary();
  rebuild();
}

void ResumePage::watchLibrary() {
  if (!db_) return;
  librarySub_ = cachedResumes(db_).watch(true).listen([this](std::vector<CachedResume> all) {
    sortNewestFirst(all);
    library_ = std::move(all);
    libraryLoaded_ = true;
    if (step_ == Step::resume) rebuild();
  });
  recentSub_ = tailoredResumes(db_)
                   .where()
                   .sortBy(TailoredResumeProperty::createdAt, objectdb::Order::Descending)
                   .limit(5)
                   .watch(true)
                   .listen([this](std::vector<TailoredResume> latest) {
                     recent_ = std::move(latest);
                     if (step_ == Step::resume) rebuild();
                   });
}

bool ResumePage::canReach(Step s) const {
  switch (s) {
    case Step::resume:
      return true;
    case Step::job:
      return selected_.has_value() && selected_->fullText.has_value();
    case Step::review:
    case Step::exportStep:
      return draft_ != nullptr;
  }
  return false;
}

void ResumePage::go(Step s) {
  if (!canReach(s)) return;
  if (s == Step::review && step_ != Step::review) section_ = Section::experience;
  step_ = s;
  error_.reset();
  rebuild();
}

void ResumePage::toggleSelection(const CachedResume& resume) {
  if (selected_ && selected_->id == resume.id) {
    selected_.reset();
  } else {
    selected_ = resume;
  }
  error_.reset();
  rebuild();
}

void ResumePage::setSection(Section s) {
  section_ = s;
  rebuild();
}

const QStringList& ResumePage::generatingMessages() {
  static const QStringList messages{QStringLiteral("Reading the job for what its ATS scans for"),
                                    QStringLiteral("Rewriting every point around this job"),
                                    QStringLiteral("Checking nothing was claimed that your resume does not say")};
  return messages;
}

QString ResumePage::friendly(std::exception_ptr error) {
  QString message;
  try {
    std::rethrow_exception(error);
  } catch (const native::CoreException& e) {
    message = e.message();
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = QStringLiteral("Something went wrong.");
  }
  if (message.contains(QLatin1String("Invalid or expired session"))) {
    return QStringLiteral("Your session expired. Please sign in again.");
  }
  return message;
}

QString ResumePage::dateText(const QDateTime& time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  QDate d = time.date();
  return QString::fromLatin1(kMonths[d.month() - 1]) + ' ' + QString::number(d.day());
}

QString ResumePage::titleOf(const TailoredResume& tailored) {
  static const QStringList generic{QStringLiteral("about the job"),    QStringLiteral("about the role"),
                                   QStringLiteral("job description"),  QStringLiteral("job summary"),
                                   QStringLiteral("position summary"), QStringLiteral("overview"),
                                   QStringLiteral("description"),      QStringLiteral("the role")};
  for (const QString& raw : tailored.jdText.split('\n')) {
    QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    QString key = line.toLower();
    while (!key.isEmpty() && (key.endsWith(':') || key.endsWith('.'))) key.chop(1);
    if (generic.contains(key)) continue;
    return line;
  }
  return tailored.sourceFileName;
}

QString ResumePage::suggestedFileName(const ResumeDraft& draft) {
  QString name = draft.name.text().trimmed();
  if (name.isEmpty()) return QStringLiteral("Resume");
  name.replace(' ', '_');
  // The name comes from model output: it must stay one file name in the chosen folder.
  name.remove('/');
  name.remove('\\');
  while (name.contains(QLatin1String(".."))) name.replace(QLatin1String(".."), QLatin1String("."));
  return name + QStringLiteral("_Resume");
}

QString ResumePage::pdfFileName(const QString& fieldText) {
  QString name = fieldText.trimmed();
  name.remove('/');
  name.remove('\\');
  while (name.contains(QLatin1String(".."))) name.replace(QLatin1String(".."), QLatin1String("."));
  if (name.isEmpty() || name == QLatin1String(".")) name = QStringLiteral("Resume");
  if (!name.toLower().endsWith(QLatin1String(".pdf"))) name += QStringLiteral(".pdf");
  return name;
}

std::optional<std::pair<QString, bool>> ResumePage::previewNote(const std::optional<QString>& error, int pageCount,
                                                                const QStringList& dropped) {
  if (error) return std::pair{*error, true};
  if (pageCount >= 2) {
    return std::pair{QStringLiteral("Runs to ") + QString::number(pageCount) +
                         QStringLiteral(" pages. Shorten the summary or skills."),
                     true};
  }
  if (!dropped.isEmpty()) {
    const auto n = dropped.size();
    return std::pair{QString::number(n) + QStringLiteral(" least relevant point") + (n == 1 ? "" : "s") +
                         QStringLiteral(" left out to fit one page."),
                     false};
  }
  return std::nullopt;
}

// ---- operations ---------------------------------------------------------------------------------

QCoro::Task<void> ResumePage::upload() {
  if (!db_ || !services_.pickResumeFile || !services_.addResume) co_return;
  auto alive = engine::watch(this);
  ObjectDatabase db = db_;
  std::optional<QString> path;
  std::optional<QString> refusal;
  try {
    auto picking = services_.pickResumeFile(db, this);
    path = co_await std::move(picking);
  } catch (const ResumeUploadException& refused) {
    refusal = refused.message();
  }
  if (!alive) co_return;
  if (refusal) {
    error_ = *refusal;
    rebuild();
    co_return;
  }
  if (!path) co_return;
  uploading_ = true;
  error_.reset();
  rebuild();
  try {
    auto adding = services_.addResume(db, *path);
    CachedResume added = co_await std::move(adding);
    if (alive) selected_ = added;
  } catch (...) {
    if (alive) error_ = friendly(std::current_exception());
  }
  if (!alive) co_return;
  uploading_ = false;
  rebuild();
}

QCoro::Task<void> ResumePage::deleteResume(CachedResume resume) {
  if (!db_) co_return;
  auto alive = engine::watch(this);
  ObjectDatabase db = db_;
  QString message = QStringLiteral("\"") + resume.fileName +
                    QStringLiteral(
                        "\" will be removed from this device and from live sessions that use it. "
                        "Resumes already tailored from it stay.");
  auto asking = services_.confirm(this, QStringLiteral("Delete resume?"), message);
  const bool yes = co_await std::move(asking);
  if (!yes) co_return;
  const objectdb::Id id = resume.isarId;
  auto removing = db->writeTxn([id](objectdb::WriteTxn& txn) { return txn.remove<CachedResume>(id); });
  co_await std::move(removing);
  if (services_.deleteSyncedResume) services_.deleteSyncedResume(resume);
  if (!alive) co_return;
  if (selected_ && selected_->id == resume.id) {
    selected_.reset();
    rebuild();
  }
}

QCoro::Task<void> ResumePage::deleteTailored(TailoredResume tailored) {
  if (!db_) co_return;
  auto alive = engine::watch(this);
  ObjectDatabase db = db_;
  auto asking =
      services_.confirm(this, QStringLiteral("Delete tailored resume?"),
                        QStringLiteral("This tailored version will be removed. PDFs you already saved stay."));
  const bool yes = co_await std::move(asking);
  if (!yes) co_return;
  const objectdb::Id id = tailored.isarId;
  auto removing = db->writeTxn([id](objectdb::WriteTxn& txn) { return txn.remove<TailoredResume>(id); });
  co_await std::move(removing);
  if (!alive) co_return;
  if (tailoredId_ == id) tailoredId_.reset();
}

bool ResumePage::open(const QString& json, std::optional<objectdb::Id> id) {
  std::unique_ptr<ResumeDraft> next;
  try {
    next = ResumeDraft::fromJsonText(json);
  } catch (const DraftTypeError&) {
    error_ = QStringLiteral("This tailored resume could not be read.");
    rebuild();
    return false;
  }
  std::unique_ptr<ResumeDraft> old = std::move(draft_);
  QPointer<QWidget> oldBody = body_;
  draft_ = std::move(next);
  tailoredId_ = id;
  previewPng_.reset();
  savedPath_.reset();
  error_.reset();
  section_ = Section::experience;
  step_ = Step::review;
  fileName_.setText(suggestedFileName(*draft_));
  rebuild();
  // The old body's inputs still point into the old draft until they are deleted.
  if (old && oldBody) new KeepWhileShown<ResumeDraft>(std::move(old), oldBody);
  engine::spawn(renderPreview(), "resume preview");
  return true;
}

QCoro::Task<void> ResumePage::generate() {
  std::optional<QString> token = services_.account.proxyToken ? services_.account.proxyToken() : std::nullopt;
  const QString job = job_.text().trimmed();
  if (!token || !selected_ || !selected_->fullText || job.isEmpty() || generating_) co_return;
  auto alive = engine::watch(this);
  const CachedResume resume = *selected_;
  generating_ = true;
  generatingMessage_ = 0;
  generatingTimer_.start();
  error_.reset();
  rebuild();
  ObjectDatabase db = db_;
  auto tailor = services_.tailor;
  try {
    auto tailoring = tailor(*token, *resume.fullText, job);
    native::TailoredResumeResult result = co_await std::move(tailoring);
    TailoredResume record;
    record.sourceFileName = resume.fileName;
    record.jdText = job;
    record.resumeJson = result.draftJson;
    record.createdAt = QDateTime::currentDateTime();
    if (db) {
      TailoredResume copy = record;
      auto storing = db->writeTxn([copy](objectdb::WriteTxn& txn) mutable { return txn.put(copy); });
      record.isarId = co_await std::move(storing);
    }
    if (!alive) co_return;
    generating_ = false;
    generatingTimer_.stop();
    open(record.resumeJson, db ? std::optional<objectdb::Id>(record.isarId) : std::nullopt);
    co_return;
  } catch (...) {
    if (alive) error_ = friendly(std::current_exception());
  }
  if (!alive) co_return;
  generating_ = false;
  generatingTimer_.stop();
  rebuild();
}

void ResumePage::onEdited() {
  savedPath_.reset();
  previewTimer_.start(kPreviewDelayMs);
}

QString ResumePage::draftJson() const { return draft_ ? draft_->toJson() : QString(); }

QCoro::Task<void> ResumePage::renderPreview() {
  if (!draft_) co_return;
  auto alive = engine::watch(this);
  const int request = ++previewRequest_;
  previewBusy_ = true;
  updatePreviewPanes();
  std::optional<native::ResumePreview> answer;
  std::optional<QString> failure;
  try {
    auto previewing = services_.preview(draftJson());
    answer = co_await std::move(previewing);
  } catch (...) {
    // No co_return inside a handler: GCC 12 lets the exception escape the coroutine then.
    failure = friendly(std::current_exception());
  }
  if (!alive || request != previewRequest_) co_return;
  if (answer) {
    previewPng_ = answer->image.data();
    pageCount_ = int(answer->pageCount);
    dropped_.clear();
    for (const QString& s : answer->droppedPoints) dropped_ << s;
    previewError_.reset();
  } else {
    previewError_ = QStringLiteral("Preview failed: ") + *failure;
  }
  previewBusy_ = false;
  updatePreviewPanes();
}

QCoro::Task<void> ResumePage::save() {
  if (!draft_ || saving_) co_return;
  auto alive = engine::watch(this);
  QString name = pdfFileName(fileName_.text());
  auto choosing = services_.savePath(this, name);
  std::optional<QString> path = co_await std::move(choosing);
  if (!alive || !path || !draft_) co_return;
  saving_ = true;
  error_.reset();
  rebuild();
  // What is rendered, stored and reported belongs to this draft, even if another opens meanwhile.
  const QString json = draftJson();
  const ResumeDraft* savedDraft = draft_.get();
  const std::optional<objectdb::Id> id = tailoredId_;
  ObjectDatabase db = db_;
  bool written = false;
  try {
    auto rendering = services_.renderPdf(json, *path);
    co_await std::move(rendering);
    written = true;
    if (db && id) {
      const objectdb::Id rid = *id;
      auto updating = db->writeTxn([rid, json](objectdb::WriteTxn& txn) {
        std::optional<TailoredResume> stored = txn.get<TailoredResume>(rid);
        if (!stored) return;
        stored->resumeJson = json;
        txn.put(*stored);
      });
      co_await std::move(updating);
    }
    if (alive && draft_.get() == savedDraft) savedPath_ = *path;
  } catch (...) {
    if (alive) {
      QString why = friendly(std::current_exception());
      error_ = written ? QStringLiteral("Saved to ") + *path +
                             QStringLiteral(", but the tailored resume could not be updated: ") + why
                       : QStringLiteral("Could not save the PDF: ") + why;
      if (written && draft_.get() == savedDraft) savedPath_ = *path;
    }
  }
  if (!alive) co_return;
  saving_ = false;
  rebuild();
}

void ResumePage::anotherJob() {
  job_.setText({});
  step_ = canReach(Step::job) ? Step::job : Step::resume;
  error_.reset();
  rebuild();
}

void ResumePage::removeBullet(DraftJob& job, const DraftBullet* bullet) {
  if (!draft_) return;
  std::unique_ptr<DraftBullet> gone = draft_->removeBullet(job, bullet);
  if (!gone) return;
  QPointer<QWidget> oldBody = body_;
  rebuild();
  onEdited();
  // The input that showed the bullet goes with the old body; its text goes after it.
  if (oldBody) new KeepWhileShown<DraftBullet>(std::move(gone), oldBody);
}

// ---- building -----------------------------------------------------------------------------------

void ResumePage::rebuild() {
  auto clearChild = [](QPointer<QWidget>& w) {
    if (w) {
      w->hide();
      w->deleteLater();
    }
    w = nullptr;
  };
  clearChild(header_);
  clearChild(body_);
  panes_.clear();
  counter_ = nullptr;
  const bool plain = step_ == Step::resume;
  frame_->setContentsMargins(24, plain ? 20 : 12, 24, 16);
  header_ = buildHeader();
  frame_->addWidget(header_);
  body_ = buildBody();
  frame_->addWidget(body_, 1);
  // The 16 px gap between header and body.
  frame_->setSpacing(16);
  header_->show();
  body_->show();
  updatePreviewPanes();
  scheduleSnapshot();
}

void ResumePage::refreshHeader() {
  if (!header_) return;
  QPointer<QWidget> old = header_;
  header_ = buildHeader();
  frame_->replaceWidget(old, header_);
  header_->show();
  old->hide();
  old->deleteLater();
}

QWidget* ResumePage::buildHeader() {
  auto* bar = new QWidget(wizard_.get());
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  if (step_ == Step::resume) {
    row->addWidget(text(QStringLiteral("Resume"), TextStyle{20, 600, -0.3, {}, AppColors::textPrimary()}, bar));
    row->addStretch(1);
    auto* next = new BarButton(
        {QStringLiteral("Continue"), canReach(Step::job) ? std::function<void()>([this] { go(Step::job); }) : nullptr,
         true, false, 0, Icons::chevronRight},
        bar);
    next->setObjectName(QStringLiteral("forward"));
    row->addWidget(next);
    bar->setFixedHeight(32);
    return bar;
  }
  bar->setFixedHeight(32);
  auto* left = new QWidget(bar);
  auto* leftRow = new QHBoxLayout(left);
  leftRow->setContentsMargins(0, 0, 0, 0);
  auto* right = new QWidget(bar);
  auto* rightRow = new QHBoxLayout(right);
  rightRow->setContentsMargins(0, 0, 0, 0);
  rightRow->addStretch(1);
  if (!generating_) {
    BarButtonProps back, forward;
    back.leadingIcon = Icons::chevronLeft;
    forward.primary = true;
    switch (step_) {
      case Step::job:
        back.label = QStringLiteral("Back");
        back.onPressed = [this] { go(Step::resume); };
        forward.label = QStringLiteral("Tailor resume");
        forward.trailingIcon = Icons::chevronRight;
        if (!job_.text().trimmed().isEmpty()) forward.onPressed = [this] { engine::spawn(generate(), "tailoring"); };
        break;
      case Step::review:
        back.label = QStringLiteral("Change job");
        back.onPressed = [this] { go(Step::job); };
        forward.label = QStringLiteral("Export");
        forward.trailingIcon = Icons::chevronRight;
        forward.onPressed = [this] { go(Step::exportStep); };
        break;
      case Step::exportStep:
        back.label = QStringLiteral("Edit");
        back.onPressed = [this] { go(Step::review); };
        forward.label = QStringLiteral("Save PDF");
        forward.busy = saving_;
        if (!saving_) forward.onPressed = [this] { engine::spawn(save(), "resume save"); };
        break;
      case Step::resume:
        break;
    }
    auto* b = new BarButton(back, left);
    b->setObjectName(QStringLiteral("back"));
    leftRow->addWidget(b);
    auto* f = new BarButton(forward, right);
    f->setObjectName(QStringLiteral("forward"));
    rightRow->addWidget(f);
  }
  leftRow->addStretch(1);
  row->addWidget(left, 1);
  // The stepper.
  auto* stepper = new QWidget(bar);
  auto* steps = new QHBoxLayout(stepper);
  steps->setContentsMargins(0, 0, 0, 0);
  steps->setSpacing(0);
  const Step all[] = {Step::resume, Step::job, Step::review, Step::exportStep};
  for (Step s : all) {
    const int i = int(s);
    if (i > 0) {
      QColor c = i <= int(step_) ? AppColors::accent() : AppColors::hairline();
      auto* line = new PaintedBox({c}, stepper);
      line->setFixedSize(22, 1);
      steps->addSpacing(8);
      steps->addWidget(line, 0, Qt::AlignVCenter);
      steps->addSpacing(8);
    }
    std::function<void()> tap;
    if (s != step_ && !generating_ && canReach(s)) tap = [this, s] { go(s); };
    auto* dot = new StepDot(i + 1, stepLabel(s), s == step_, i < int(step_), tap, stepper);
    dot->setObjectName(QStringLiteral("dot%1").arg(i + 1));
    steps->addWidget(dot);
  }
  row->addWidget(stepper);
  row->addWidget(right, 1);
  return bar;
}

QWidget* ResumePage::buildBody() {
  if (generating_) return new GeneratingView(generatingMessage_, wizard_.get());
  auto* body = new QWidget(wizard_.get());
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (error_) {
    auto* e = text(*error_, TextStyle{12.5, 400, {}, 1.4, AppColors::danger()}, body);
    e->setAlignment(Qt::AlignHCenter);
    e->setObjectName(QStringLiteral("error"));
    column->addWidget(e);
    column->addSpacing(12);
  }
  QWidget* stepView = nullptr;
  switch (step_) {
    case Step::resume:
      stepView = buildResumeStep();
      break;
    case Step::job:
      stepView = buildJobStep();
      break;
    case Step::review:
      stepView = buildReviewStep();
      break;
    case Step::exportStep:
      stepView = buildExportStep();
      break;
  }
  stepView->setParent(body);
  column->addWidget(stepView, 1);
  return body;
}

QWidget* ResumePage::buildResumeStep() {
  if (!db_) {
    auto* none =
        text(QStringLiteral("Database unavailable."), TextStyle{13, 400, {}, {}, AppColors::textSecondary()}, nullptr);
    none->setObjectName(QStringLiteral("noDatabase"));
    return none;
  }
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  column->addWidget(text(QStringLiteral("Which resume should we start from?"), stepTitleStyle(), content));
  column->addSpacing(18);
  auto* grid = new CardWrap(content);
  grid->setObjectName(QStringLiteral("library"));
  for (const CachedResume& r : library_) {
    const bool isSelected = selected_ && selected_->id == r.id;
    auto* card = new ResumeCard(
        r, isSelected, [this, r] { toggleSelection(r); },
        [this, r] { engine::spawn(deleteResume(r), "resume delete"); });
    card->setObjectName(QStringLiteral("resumeCard"));
    grid->add(card);
  }
  auto* up = new UploadCard(uploading_, [this] { engine::spawn(upload(), "resume upload"); });
  up->setObjectName(QStringLiteral("uploadCard"));
  grid->add(up);
  column->addWidget(grid);
  if (!recent_.empty()) {
    column->addSpacing(30);
    column->addWidget(text(QStringLiteral("RECENTLY TAILORED"), AppText::eyebrow(), content));
    column->addSpacing(10);
    auto* box = new PaintedBox({AppColors::surface(), AppColors::hairline(), 1, 12, 0, true}, content);
    box->setObjectName(QStringLiteral("recent"));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    for (size_t i = 0; i < recent_.size(); ++i) {
      const TailoredResume& t = recent_[i];
      if (i > 0) {
        auto* divider = new PaintedBox({AppColors::hairline(), Qt::transparent, 0, 0, 64}, box);
        divider->setFixedHeight(1);
        rows->addWidget(divider);
      }
      auto* row = new RecentRow(
          t, titleOf(t), [this, t] { open(t.resumeJson, t.isarId); },
          [this, t] { engine::spawn(deleteTailored(t), "tailored delete"); }, box);
      row->setObjectName(QStringLiteral("recentRow"));
      rows->addWidget(row);
    }
    column->addWidget(box);
  }
  column->addStretch(1);
  return scrolling(content, nullptr);
}

QWidget* ResumePage::buildJobStep() {
  auto* view = new QWidget();
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(text(QStringLiteral("Paste the job description"), stepTitleStyle(), view));
  column->addSpacing(12);
  auto* chosen = new QWidget(view);
  auto* chosenRow = new QHBoxLayout(chosen);
  chosenRow->setContentsMargins(0, 0, 0, 0);
  chosenRow->setSpacing(0);
  auto* icon = new QLabel(chosen);
  icon->setPixmap(iconPixmap(Icons::document, 13, AppColors::textSecondary(), devicePixelRatioF()));
  chosenRow->addWidget(icon);
  chosenRow->addSpacing(6);
  chosenRow->addWidget(text(selected_ ? selected_->fileName : QString(),
                            TextStyle{11.5, 400, {}, {}, AppColors::textSecondary()}, chosen));
  chosenRow->addSpacing(8);
  auto* change = new BarButton({QStringLiteral("Change"), [this] { go(Step::resume); }}, chosen);
  change->setObjectName(QStringLiteral("change"));
  chosenRow->addWidget(change);
  chosenRow->addStretch(1);
  column->addWidget(chosen);
  column->addSpacing(8);
  PremiumTextBoxProps box;
  box.controller = &job_;
  box.placeholder = QStringLiteral("Paste the posting here");
  box.maxLength = kJobLimit;
  box.expands = true;
  box.padding = QMargins(14, 13, 14, 13);
  auto* field = new PremiumTextBox(box, view);
  field->setObjectName(QStringLiteral("jobBox"));
  column->addWidget(field, 1);
  column->addSpacing(6);
  counter_ = text(QString::number(job_.text().size()) + QStringLiteral(" / ") + QString::number(kJobLimit),
                  AppText::caption(), view);
  counter_->setAlignment(Qt::AlignRight);
  counter_->setObjectName(QStringLiteral("counter"));
  column->addWidget(counter_);
  return view;
}

ResumePreviewPane* ResumePage::makePreviewPane(QWidget* parent) {
  auto* pane = new ResumePreviewPane(parent);
  pane->setObjectName(QStringLiteral("previewPane"));
  panes_.push_back(pane);
  return pane;
}

void ResumePage::updatePreviewPanes() {
  for (auto& pane : panes_) {
    if (pane) pane->setState(previewPng_, pageCount_, dropped_, previewBusy_, previewError_);
  }
  scheduleSnapshot();
}

QWidget* ResumePage::buildSectionEditor() {
  auto* editor = new QWidget();
  auto* column = new QVBoxLayout(editor);
  column->setContentsMargins(0, 0, 6, 24);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  ResumeDraft& d = *draft_;
  auto changed = [this] { onEdited(); };
  auto input = [&](std::optional<QString> label, DraftField& field, int lines = 1, std::function<void()> remove = {}) {
    return makeDraftInput({std::move(label), &field, changed, lines, std::move(remove)}, editor);
  };
  auto group = [&](std::vector<QWidget*> children) {
    auto* box = new PaintedBox({AppColors::surface(), AppColors::hairline(), 1, 12}, editor);
    box->setObjectName(QStringLiteral("group"));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(14, 14, 14, 4);
    inner->setSpacing(0);
    for (QWidget* c : children) {
      c->setParent(box);
      inner->addWidget(c);
    }
    column->addWidget(box);
    column->addSpacing(14);
  };
  switch (section_) {
    case Section::summary:
      column->addWidget(input(std::nullopt, d.summary, 6));
      break;
    case Section::skills:
      for (auto& s : d.skills) {
        column->addWidget(makeDraftRow({input(std::nullopt, s->label), input(std::nullopt, s->items)}, {2, 5}, editor));
      }
      break;
    case Section::experience:
      for (auto& job : d.experience) {
        std::vector<QWidget*> children{
            makeDraftRow({input(QStringLiteral("Role"), job->role), input(QStringLiteral("Company"), job->company)}, {},
                         editor),
            makeDraftRow({input(QStringLiteral("Dates"), job->dates), input(QStringLiteral("Location"), job->location)},
                         {}, editor)};
        DraftJob* j = job.get();
        for (auto& b : job->bullets) {
          std::function<void()> remove;
          if (job->bullets.size() >= 2) {
            const DraftBullet* bp = b.get();
            remove = [this, j, bp] { removeBullet(*j, bp); };
          }
          children.push_back(input(std::nullopt, b->text, 2, remove));
        }
        group(children);
      }
      break;
    case Section::education:
      for (auto& e : d.education) {
        group(
            {makeDraftRow({input(QStringLiteral("Degree"), e->degree), input(QStringLiteral("Dates"), e->dates)}, {},
                          editor),
             makeDraftRow({input(QStringLiteral("School"), e->school), input(QStringLiteral("Location"), e->location)},
                          {}, editor)});
      }
      break;
    case Section::contact:
      column->addWidget(makeDraftRow(
          {input(QStringLiteral("Name"), d.name), input(QStringLiteral("Location"), d.location)}, {}, editor));
      column->addWidget(
          makeDraftRow({input(QStringLiteral("Phone"), d.phone), input(QStringLiteral("Email"), d.email)}, {}, editor));
      column->addWidget(input(QStringLiteral("LinkedIn"), d.linkedin));
      break;
  }
  column->addStretch(1);
  return editor;
}

QWidget* ResumePage::buildReviewStep() {
  auto* view = new QWidget();
  auto* row = new QHBoxLayout(view);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* left = new QWidget(view);
  auto* column = new QVBoxLayout(left);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  SegmentedPickerProps<Section> picker;
  picker.options = {Section::summary, Section::skills, Section::experience, Section::education, Section::contact};
  picker.selected = section_;
  picker.label = [](const Section& s) { return sectionLabel(s); };
  picker.onSelected = [this](const Section& s) { setSection(s); };
  auto* sections = new SegmentedPicker<Section>(picker, left);
  sections->setObjectName(QStringLiteral("sections"));
  column->addWidget(sections);
  column->addSpacing(10);
  column->addWidget(
      text(QStringLiteral("Written from scratch for this job. Make sure every line is true before you send it."),
           AppText::caption(), left));
  column->addSpacing(14);
  column->addWidget(scrolling(buildSectionEditor(), left), 1);
  row->addWidget(left, 1);
  row->addSpacing(28);
  auto* pane = makePreviewPane(view);
  int h = std::max(400, wizard_->height() - 100);
  pane->setFixedWidth(int(previewWidthFor(h)));
  row->addWidget(pane);
  return view;
}

QWidget* ResumePage::buildExportStep() {
  auto* view = new QWidget();
  auto* row = new QHBoxLayout(view);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* pane = makePreviewPane(view);
  int h = std::max(400, wizard_->height() - 100);
  pane->setFixedWidth(int(previewWidthFor(h)));
  row->addWidget(pane);
  row->addSpacing(32);
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  column->addWidget(text(QStringLiteral("Ready to send"), stepTitleStyle(), content));
  column->addSpacing(20);
  column->addWidget(text(QStringLiteral("File name"), AppText::fieldLabel(), content));
  column->addSpacing(6);
  PremiumTextBoxProps name;
  name.controller = &fileName_;
  name.maxLines = 1;
  auto* suffix = text(QStringLiteral(".pdf"), AppText::caption(), nullptr);
  suffix->setContentsMargins(0, 0, 10, 0);
  name.suffix = suffix;
  auto* field = new PremiumTextBox(name, content);
  field->setObjectName(QStringLiteral("fileName"));
  column->addWidget(field);
  if (savedPath_) {
    column->addSpacing(14);
    auto* saved = new PaintedBox({Qt::transparent, withOpacity(AppColors::success(), 0.5), 1, 10}, content);
    saved->setObjectName(QStringLiteral("saved"));
    auto* inner = new QVBoxLayout(saved);
    inner->setContentsMargins(14, 12, 14, 12);
    inner->setSpacing(0);
    auto* line = new QWidget(saved);
    auto* lineRow = new QHBoxLayout(line);
    lineRow->setContentsMargins(0, 0, 0, 0);
    auto* check = new QLabel(line);
    check->setPixmap(iconPixmap(Icons::checkMark, 14, AppColors::success(), devicePixelRatioF()));
    lineRow->addWidget(check, 0, Qt::AlignTop);
    lineRow->addSpacing(8);
    auto* where =
        text(QStringLiteral("Saved to ") + *savedPath_, TextStyle{12.5, 400, {}, {}, AppColors::textPrimary()}, line);
    where->setMaxLines(2);
    lineRow->addWidget(where, 1);
    inner->addWidget(line);
    inner->addSpacing(10);
    auto* buttons = new QWidget(saved);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    QString path = *savedPath_;
    buttonRow->addWidget(new PremiumButton(
        {[this, path] { services_.open(path); }, QStringLiteral("Open"), 0, PremiumButtonVariant::secondary}, buttons));
    buttonRow->addWidget(new PremiumButton({[this, path] { services_.reveal(path); }, QStringLiteral("Show in folder"),
                                            0, PremiumButtonVariant::secondary},
                                           buttons));
    buttonRow->addStretch(1);
    inner->addWidget(buttons);
    column->addWidget(saved);
  }
  column->addSpacing(20);
  auto* again = new PremiumButton(
      {[this] { anotherJob(); }, QStringLiteral("Tailor for another job"), 0, PremiumButtonVariant::secondary},
      content);
  again->setObjectName(QStringLiteral("anotherJob"));
  column->addWidget(again, 0, Qt::AlignLeft);
  row->addWidget(scrolling(content, view), 1);
  return view;
}

// ---- the cover ----------------------------------------------------------------------------------

void ResumePage::scheduleSnapshot() {
  if (!snapshotTimer_.isActive()) snapshotTimer_.start();
}

void ResumePage::takeSnapshot() {
  if (!wizard_ || width() <= 0 || height() <= 0) return;
  if (wizard_->size() != size()) wizard_->resize(size());
  QImage shot = wizard_->grab().toImage();
  blurred_ = blurred(shot, 16);
  update();
}

void ResumePage::resizeEvent(QResizeEvent*) {
  if (wizard_) wizard_->resize(size());
  scheduleSnapshot();
}

void ResumePage::changeEvent(QEvent* e) {
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) scheduleSnapshot();
  QWidget::changeEvent(e);
}

void ResumePage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(rect());
  p.fillRect(rect(), AppColors::canvas());
  if (!blurred_.isNull()) p.drawImage(rect(), blurred_);
  const bool dark = relativeLuminance(AppColors::canvas()) < 0.5;
  p.fillRect(rect(), QColor(255, 255, 255, dark ? int(0.07 * 255 + 0.5) : int(0.55 * 255 + 0.5)));

  // "COMING SOON" card, at most 380 px wide, sized to its content.
  const double w = std::min(380.0, double(width()) - 32);
  QFont eyebrow(QStringLiteral("Geist"));
  eyebrow.setPixelSize(11);
  eyebrow.setWeight(QFont::DemiBold);
  eyebrow.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  QFont title(QStringLiteral("Geist"));
  title.setPixelSize(17);
  title.setWeight(QFont::DemiBold);
  title.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
  QFont body(QStringLiteral("Geist"));
  body.setPixelSize(12);
  const QString bodyText = QStringLiteral(
      "Rewrite your resume for any job description and export it. It is not ready yet, and it will show up here in an "
      "update.");
  QFontMetricsF bm(body);
  QRectF bodyBound = bm.boundingRect(QRectF(0, 0, w, 1000), Qt::AlignHCenter | Qt::TextWordWrap, bodyText);
  const double bodyH = bodyBound.height() * 1.5 / 1.25;
  const double total = 14 + 8 + 22 + 8 + bodyH;
  double y = (height() - total) / 2.0;
  const double x = (width() - w) / 2.0;
  p.setFont(eyebrow);
  p.setPen(AppColors::accent());
  p.drawText(QRectF(x, y, w, 14), Qt::AlignCenter, QStringLiteral("COMING SOON"));
  y += 14 + 8;
  p.setFont(title);
  p.setPen(AppColors::textPrimary());
  p.drawText(QRectF(x, y, w, 22), Qt::AlignCenter, QStringLiteral("Resume tailoring is on its way"));
  y += 22 + 8;
  p.setFont(body);
  p.setPen(AppColors::textSecondary());
  p.drawText(QRectF(x, y, w, bodyH), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, bodyText);
}
