/*
 * Shows the voice settings and runs their work: fetching the matching model, recording a voice
 * profile, checking a fresh sample against it and deleting it. A button starts a coroutine, which
 * works through the replaceable core calls and the settings record, then reports back through
 * setState. That changes the one State struct and builds the whole body anew from it, so views
 * hold no state of their own and are not updated in place. Since the section can be destroyed
 * during any await, a coroutine checks its watch before it touches the section again. The vector
 * helpers at the top decide the match and mix the profile.
 */
#include "components/settings/voice_section.h"

#include "components/settings/settings_style.h"
#include "components/settings/settings_support.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "core/core_stream.h"
#include "fonts_icons.h"
#include "native/api.h"
#include "theme.h"

#include <engine/task.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace look = settings_style::voice;

namespace voice_profile {

// Divides the dot product by both lengths, so only direction counts, not loudness of the numbers.
// With fresh {3, 4} and saved {0.6, 0.8}, dot is 5, a is 25 and b is 1, which gives 5 / sqrt(25) =
// 1. Opposite directions give a negative result, down to -1.
double cosine(const std::vector<float>& fresh, const std::vector<double>& saved) {
  // Vectors of different lengths can't be compared. The 0 returned here lies below
  // kMatchThreshold, so verify treats it as no match and does not go on to blend.
  if (fresh.size() != saved.size() || fresh.empty()) return 0;
  double dot = 0, a = 0, b = 0;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    dot += double(fresh[i]) * saved[i];
    a += double(fresh[i]) * fresh[i];
    b += saved[i] * saved[i];
  }
  // The guard keeps an all-zero vector from causing a division by zero, whose NaN would then
  // travel into the score and its percentage.
  return a * b <= 0 ? 0 : dot / std::sqrt(a * b);
}

namespace {
// Scales a copy of the vector to length 1, summing in double even for float input. An all-zero
// vector has no direction and comes back as it was.
template <typename T>
std::vector<double> unit(const std::vector<T>& v) {
  double n = 0;
  for (T x : v) n += double(x) * double(x);
  n = std::sqrt(n);
  std::vector<double> out(v.begin(), v.end());
  if (n > 0)
    for (double& x : out) x /= n;
  return out;
}
}  // namespace

// Both sides are brought to length 1 before weighting, so that 0.7 and 0.3 weigh directions and a
// sample with large numbers can't outweigh the profile. With saved {1, 0} and fresh {0, 2}, the
// fresh side becomes {0, 1}, the mix {0.7, 0.3}, and the result about {0.919, 0.394}.
std::vector<double> blend(const std::vector<double>& saved, const std::vector<float>& fresh) {
  if (saved.size() != fresh.size() || saved.empty()) return saved;
  const auto s = unit(saved), f = unit(fresh);
  std::vector<double> mixed(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) mixed[i] = kKeepWeight * s[i] + kNewWeight * f[i];
  // A mix of two unit vectors is shorter than 1 unless they point the same way, so it is scaled
  // once more before it is stored.
  return unit(mixed);
}

// Units are powers of 1024, and llround takes halves upward here: 1572864 bytes are 1.5 MB and
// read "2 MB", while 1023 bytes are still shown as bytes.
QString downloadSizeText(std::uint64_t bytes) {
  if (bytes >= 1048576) return QStringLiteral("%1 MB").arg(std::llround(double(bytes) / 1048576.0));
  if (bytes >= 1024) return QStringLiteral("%1 KB").arg(std::llround(double(bytes) / 1024.0));
  return QStringLiteral("%1 bytes").arg(bytes);
}

// Rethrows the stored exception to find its type, so the pointer must not be null. The coroutines
// call this inside their catch blocks, where std::current_exception() is set.
QString readable(const std::exception_ptr& failure) {
  QString text;
  try {
    std::rethrow_exception(failure);
  } catch (const answers::CoreStreamException& e) {
    // This message is returned as it stands; the prefix removal and trimming below apply to the
    // other kinds of failure.
    return e.message();
  } catch (const native::CoreFailure& e) {
    text = e.toString();
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = QStringLiteral("Unknown failure");
  }
  // Drops a leading exception type name, so that "DiskException: no space" is shown as "no space".
  // The pattern is anchored at the start, so the word further inside a message stays. Being
  // static, it is compiled once.
  static const QRegularExpression prefix(QStringLiteral("^[A-Za-z0-9_]*Exception:?\\s*"));
  return text.remove(prefix).trimmed();
}

VoiceCore VoiceCore::native() {
  VoiceCore c;
  c.isInstalled = [] { return native::voiceModelIsInstalled(); };
  c.downloadBytes = [] { return native::voiceModelDownloadBytes(); };
  c.download = [] { return answers::unwrapCore(native::downloadVoiceModel()); };
  c.modelPath = [] { return native::voiceModelPath(); };
  c.enrol = [](const QString& path, std::optional<QString> device,
               std::uint32_t seconds) -> QCoro::Task<std::vector<float>> {
    // The outer lambda takes the path by reference and returns before the recording is done, so
    // the inner coroutine takes its own copies, which live in its frame. Without them the path, a
    // temporary at the call in record and verify, would be gone when the coroutine resumes. The
    // inner lambda captures nothing, because captures would live in the lambda object and not in
    // the frame.
    return [](QString p, std::optional<QString> d, std::uint32_t s) -> QCoro::Task<std::vector<float>> {
      auto call = native::enrollVoiceProfile(p, d, s);
      const native::List<float> got = co_await std::move(call);
      co_return got.items();
    }(path, std::move(device), seconds);
  };
  return c;
}

}  // namespace voice_profile

namespace {

using voice_profile::VoiceCore;

// The card both of the section's cards use.
class SectionCard : public QWidget {
 public:
  // The layout makes the title and the content children of the card, so the caller gives up
  // ownership of the content.
  SectionCard(const QString& title, QWidget* content) {
    setFixedWidth(look::kWidth);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(look::kCardPadding);
    l->setSpacing(look::kCardGap);
    auto* t = new QLabel(title);
    QFont f = t->font();
    f.setPixelSize(look::kCardTitlePx);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, look::kCardTitleLetterSpacing);
    t->setFont(f);
    t->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::textPrimary().name()));
    l->addWidget(t);
    l->addWidget(content);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The card is drawn smaller than the widget: the strip left at the bottom is where the shadow
    // falls, since painting is clipped to the widget's own area.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -look::kCardShadowRoom);
    for (int i = 1; i <= look::kCardShadowRings; ++i) {  // the soft shadow below the card
      // Ring i reaches i px beyond the card at the sides and bottom but only i - 1 at the top. The
      // rings overlap, so pixels near the card are painted by more of them than those further out.
      QPainterPath s;
      s.addRoundedRect(r.translated(0, look::kCardShadowDy).adjusted(-i, -i + 1, i, i), look::kCardRadius + i,
                       look::kCardRadius + i);
      p.fillPath(s, settings_style::kVoiceCardShadow);
    }
    QPainterPath path;
    path.addRoundedRect(r, look::kCardRadius, look::kCardRadius);
    // Filled after the shadow rings, so that the surface covers the part of them that lies under
    // the card.
    p.fillPath(path, AppColors::surface());
    p.setPen(QPen(withOpacity(AppColors::border(), look::kCardBorderOpacity), 1));
    p.drawPath(path);
  }
};

// A tinted box (the error box and the verify result).
class TintBox : public QWidget {
 public:
  TintBox(QColor color, char32_t icon, QWidget* content) : color_(color) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(look::kTintPadding);
    l->setSpacing(look::kTintGap);
    auto* i = new QLabel;
    i->setPixmap(iconPixmap(icon, look::kTintIcon, color, devicePixelRatioF()));
    i->setAlignment(Qt::AlignTop);
    // The icon is held at the top so that it stays beside the first line when the content wraps
    // over several; the stretch of 1 gives the content the remaining width.
    l->addWidget(i, 0, Qt::AlignTop);
    l->addWidget(content, 1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A 1 px pen is centred on its path. The half-pixel inset keeps the whole stroke inside the
    // widget and on whole pixels, so that it is neither cut off nor blurred.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look::kTintRadius, look::kTintRadius);
    p.fillPath(path, withOpacity(color_, look::kTintFillOpacity));
    p.setPen(QPen(withOpacity(color_, look::kTintBorderOpacity), 1));
    p.drawPath(path);
  }

 private:
  QColor color_;
};

// A bar for one fixed value. It has no setter, because each progress step rebuilds the body and
// creates a new bar.
class ProgressLine : public QWidget {
 public:
  explicit ProgressLine(double value) : value_(value) { setFixedHeight(look::kProgressHeight); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(AppColors::border(), look::kProgressTrackOpacity));
    p.drawRoundedRect(QRectF(rect()), look::kProgressRadius, look::kProgressRadius);
    p.setBrush(AppColors::accent());
    // The value is a fraction of the width. Clamping keeps a value outside 0 to 1 from drawing a
    // negative width or running past the track: 1.2 is drawn as a full bar.
    p.drawRoundedRect(QRectF(0, 0, width() * std::clamp(value_, 0.0, 1.0), height()), look::kProgressRadius,
                      look::kProgressRadius);
  }

 private:
  double value_;
};

// A fixed-width view at the left of a row. A column asks its items' height for its own width; a row
// gives a fixed-width item its real width, so that its wrapped text is measured as it is laid out.
QWidget* fixedWidthRow(QWidget* item) {
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(item);
  l->addStretch(1);
  return row;
}

// Wrapping text; its accessible name is the text, so that it can be read back.
TextView* text(const QString& s, double px, const QColor& color, double lineHeight = 0, bool bold = false) {
  TextStyle style = defaultTextStyle();
  style.size = px;
  style.weight = bold ? look::kBoldWeight : look::kWeight;
  style.color = color;
  if (lineHeight > 0) style.lineHeight = lineHeight;
  auto* t = new TextView(s, style);
  t->setAccessibleName(s);
  return t;
}

// The settings' one save, counted so that quitting lets it finish.
QCoro::Task<void> saveProfile(ObjectDatabase db, std::optional<std::vector<double>> profile) {
  // The lambda holds the profile by value because it runs later, inside the save's write
  // transaction. It sets this one field, so the other settings keep what the transaction read. A
  // profile of nullopt clears the field.
  auto saving = saveSettings(std::move(db), [profile](AppSettings& s) { s.voiceProfile = profile; });
  co_await std::move(saving);
}

// A stored but empty list counts as no profile. Both load and verify use this test, so the buttons
// shown and the check they start agree on what a profile is.
bool hasValues(const std::optional<AppSettings>& s) { return s && s->voiceProfile && !s->voiceProfile->empty(); }

}  // namespace

VoiceSection::VoiceSection(ObjectDatabase db, VoiceCore core, QWidget* parent)
    : SettingsSection(QStringLiteral("Voice"), QStringLiteral("Teach phone calls to tell your voice from theirs"),
                      nullptr, parent),
      db_(std::move(db)),
      core_(std::move(core)) {
  // The loading body has to be in place before load starts, since load's setState replaces it with
  // the real content.
  setBody(loadingBody());
  engine::spawn(load(this, db_, core_), "voice section load");
}

VoiceSection::~VoiceSection() = default;

// Runs the change at once and then rebuilds, which is why callers may capture their locals by
// reference. All changes to state_ after construction go through here; one made elsewhere would
// not show until the next rebuild.
void VoiceSection::setState(const std::function<void(State&)>& change) {
  change(state_);
  rebuild();
}

QCoro::Task<void> VoiceSection::load(VoiceSection* self, ObjectDatabase db, VoiceCore core) {
  auto alive = engine::watch(self);
  auto reading = appSettings(db).get(0);
  const std::optional<AppSettings> settings = co_await std::move(reading);
  // After the await the section may have been destroyed, and self would then dangle. The db and
  // core parameters remain usable because they are the coroutine's own copies.
  if (!alive) co_return;
  const bool installed = core.isInstalled();
  // The flags are set in the same change that clears loading, so the first body built already has
  // the right card and buttons. Setting them separately would briefly show the wrong ones.
  self->setState([&](State& s) {
    s.modelInstalled = installed;
    s.hasProfile = hasValues(settings);
    s.loading = false;
  });
}

// The start methods hand over copies of db_ and core_ where needed, so that a coroutine can finish
// without reading members of a section that no longer exists.
void VoiceSection::startDownload() { engine::spawn(download(this, core_), "voice model download"); }
void VoiceSection::startRecord() { engine::spawn(record(this, db_, core_), "voice profile recording"); }
void VoiceSection::startVerify() { engine::spawn(verify(this, db_, core_), "voice profile check"); }
void VoiceSection::deleteProfile() { engine::spawn(remove(this, db_), "voice profile deletion"); }

QCoro::Task<void> VoiceSection::download(VoiceSection* self, VoiceCore core) {
  auto alive = engine::watch(self);
  self->setState([](State& s) {
    s.downloading = true;
    s.progress = 0;
    s.error.reset();
  });
  try {
    engine::Stream<double> progress = core.download();
    while (true) {
      auto next = progress.next();
      const std::optional<double> value = co_await std::move(next);
      // An empty value marks the end of the stream. A failed download arrives as an exception
      // instead and is handled in the catch block.
      if (!value) break;
      if (!alive) {
        progress.cancel();  // nobody is shown the rest
        co_return;
      }
      self->setState([&](State& s) { s.progress = *value; });
    }
    if (!alive) co_return;
    // Asks the core again instead of taking the end of the stream as proof. The profile card
    // appears only if the model is really reported as installed; otherwise the setup card returns
    // with its button.
    const bool installed = core.isInstalled();
    self->setState([&](State& s) {
      s.downloading = false;
      s.modelInstalled = installed;
    });
  } catch (...) {
    if (!alive) co_return;
    const QString why = voice_profile::readable(std::current_exception());
    self->setState([&](State& s) {
      s.downloading = false;
      s.error = why;
    });
  }
}

QCoro::Task<void> VoiceSection::record(VoiceSection* self, ObjectDatabase db, VoiceCore core) {
  auto alive = engine::watch(self);
  self->setState([](State& s) {
    s.recording = true;
    s.error.reset();
  });
  try {
    auto reading = appSettings(db).get(0);
    const std::optional<AppSettings> settings = co_await std::move(reading);
    const std::optional<QString> mic = settings ? settings->micDeviceId : std::nullopt;
    auto enrolling = core.enrol(core.modelPath(), mic, voice_profile::kRecordSeconds);
    const std::vector<float> embedding = co_await std::move(enrolling);
    // An empty embedding is no profile: saying "saved" would leave phone calls unlabelled.
    if (embedding.empty()) throw std::runtime_error("No voice was recorded. Check the microphone and try again.");
    // The save comes before the next check of alive, so a finished recording is kept even if the
    // settings were closed in the meantime. Only the display update is skipped then. The floats
    // are widened to double, the type the settings record holds.
    auto saving = saveProfile(db, std::vector<double>(embedding.begin(), embedding.end()));
    co_await std::move(saving);
    if (!alive) co_return;
    self->setState([](State& s) {
      s.hasProfile = true;
      s.recording = false;
      // The old score was measured against the profile just replaced, so it no longer says
      // anything about the current one.
      s.verifyScore.reset();
    });
  } catch (...) {
    if (!alive) co_return;
    const QString why = voice_profile::readable(std::current_exception());
    self->setState([&](State& s) {
      s.recording = false;
      s.error = why;
    });
  }
}

QCoro::Task<void> VoiceSection::verify(VoiceSection* self, ObjectDatabase db, VoiceCore core) {
  auto alive = engine::watch(self);
  auto first = appSettings(db).get(0);
  const std::optional<AppSettings> stored = co_await std::move(first);
  // Leaves before any state is changed, so without a stored profile verifying is never set and
  // nothing has to be undone.
  if (!hasValues(stored)) co_return;
  // This copy, taken before the recording, is both what the sample is compared with and what it is
  // blended into.
  const std::vector<double> profile = *stored->voiceProfile;
  if (!alive) co_return;
  self->setState([](State& s) {
    s.verifying = true;
    s.error.reset();
    s.verifyScore.reset();
  });
  try {
    auto reading = appSettings(db).get(0);
    const std::optional<AppSettings> settings = co_await std::move(reading);
    const std::optional<QString> mic = settings ? settings->micDeviceId : std::nullopt;
    auto enrolling = core.enrol(core.modelPath(), mic, voice_profile::kVerifySeconds);
    const std::vector<float> embedding = co_await std::move(enrolling);
    if (embedding.empty()) throw std::runtime_error("No voice was recorded. Check the microphone and try again.");
    const double score = voice_profile::cosine(embedding, profile);
    // The threshold itself counts as a match. Only a matching sample is blended in, so a different
    // voice or a noisy recording does not pull the profile away from its owner.
    if (score >= voice_profile::kMatchThreshold) {
      auto saving = saveProfile(db, voice_profile::blend(profile, embedding));
      // Awaited before the score is shown, because the result text says the sample was added. If
      // the save fails, the catch block shows the error and the score stays unset.
      co_await std::move(saving);
    }
    if (!alive) co_return;
    self->setState([&](State& s) {
      s.verifying = false;
      s.verifyScore = score;
    });
  } catch (...) {
    if (!alive) co_return;
    const QString why = voice_profile::readable(std::current_exception());
    self->setState([&](State& s) {
      s.verifying = false;
      s.error = why;
    });
  }
}

QCoro::Task<void> VoiceSection::remove(VoiceSection* self, ObjectDatabase db) {
  auto alive = engine::watch(self);
  auto saving = saveProfile(db, std::nullopt);
  co_await std::move(saving);
  if (!alive) co_return;
  // Reached only once the save has completed. If it throws, the state is left alone and the
  // profile is still shown as present.
  self->setState([](State& s) {
    s.hasProfile = false;
    s.verifyScore.reset();
  });
}

void VoiceSection::rebuild() {
  if (state_.loading) return;  // the frame shows its progress ring until then
  // A new list each time: the old one goes later, since a button of it may be running the handler
  // that rebuilt the section.
  auto* content = new QWidget;
  bodyLayout_ = new QVBoxLayout(content);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(0);
  auto* intro = text(
      QStringLiteral("A short recording helps the app separate your voice from the interviewer during phone calls. "
                     "It is recorded through this computer's microphone, so it is less reliable when your phone is "
                     "the microphone. If the labels come out the wrong way round, the swap button in the session "
                     "fixes them."),
      look::kIntroSize, AppColors::textSecondary(), look::kLineHeight);
  intro->setFixedWidth(look::kWidth);
  bodyLayout_->addWidget(fixedWidthRow(intro));
  bodyLayout_->addSpacing(look::kIntroGap);
  // The model decides which card is shown: until it is installed, the section offers only the
  // download, even if a profile is already stored.
  bodyLayout_->addWidget(fixedWidthRow(state_.modelInstalled ? buildProfileCard() : buildSetupCard()));
  if (state_.error) {
    bodyLayout_->addSpacing(look::kGap);
    auto* box = new TintBox(AppColors::danger(), 0xEA39, text(*state_.error, look::kTextSize, AppColors::danger()));
    box->setFixedWidth(look::kWidth);
    box->setObjectName(QStringLiteral("voiceError"));
    bodyLayout_->addWidget(fixedWidthRow(box));
  }
  if (QWidget* old = body()) {
    // A widget without a parent is a window of its own, so the old body is hidden before it is
    // detached.
    old->hide();
    old->setParent(nullptr);  // so that no lookup finds the old views before they go
  }
  setBody(scrollingBody(content));
  // Qt leaves a child that is added to an already visible parent hidden until it is shown
  // explicitly.
  body()->show();
}

QWidget* VoiceSection::buildSetupCard() {
  auto* content = new QWidget;
  auto* l = new QVBoxLayout(content);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* size =
      text(QStringLiteral("One-off %1 download, kept on this machine. Without it, calls tell you apart by how the "
                          "audio reaches the microphone.")
               .arg(voice_profile::downloadSizeText(core_.downloadBytes())),
           look::kTextSize, AppColors::textSecondary(), look::kLineHeight);
  size->setObjectName(QStringLiteral("voiceModelSize"));
  l->addWidget(size);
  l->addSpacing(look::kGap);
  // While a download runs, the bar and percentage take the button's place, so it can't be started
  // twice from this card.
  if (state_.downloading) {
    l->addWidget(new ProgressLine(state_.progress));
    l->addSpacing(look::kProgressGap);
    // Progress is a fraction, rounded to a whole percentage: 0.375 gives 37.5 and reads "38%".
    auto* pct = text(QStringLiteral("Downloading… %1%").arg(std::lround(state_.progress * 100)), look::kPercentSize,
                     AppColors::textTertiary());
    pct->setObjectName(QStringLiteral("voiceDownloadPercent"));
    l->addWidget(pct);
  } else {
    auto* b = new PremiumButton(
        {.onPressed = [this] { startDownload(); }, .label = QStringLiteral("Download matching model")});
    b->setObjectName(QStringLiteral("voiceDownload"));
    l->addWidget(b, 0, Qt::AlignLeft);
  }
  auto* card = new SectionCard(QStringLiteral("Voice Matching Model"), content);
  card->setObjectName(QStringLiteral("voiceSetupCard"));
  return card;
}

QWidget* VoiceSection::buildProfileCard() {
  auto* content = new QWidget;
  auto* l = new QVBoxLayout(content);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  auto* rec = new PremiumButton(
      {.onPressed = [this] { startRecord(); },
       .label = state_.hasProfile ? QStringLiteral("Record again") : QStringLiteral("Record my voice")});
  rec->setObjectName(QStringLiteral("voiceRecord"));
  // Set once at build time, which is enough because each setState builds new buttons with the
  // current busy().
  rec->setEnabled(!busy());
  row->addWidget(rec);
  if (state_.hasProfile) {
    row->addSpacing(look::kButtonGap);
    auto* ver = new PremiumButton({.onPressed = [this] { startVerify(); },
                                   .label = QStringLiteral("Verify"),
                                   .variant = PremiumButtonVariant::secondary});
    ver->setObjectName(QStringLiteral("voiceVerify"));
    ver->setEnabled(!busy());
    row->addWidget(ver);
    row->addStretch(1);
    auto* del = new QPushButton(QStringLiteral("Delete profile"));
    del->setObjectName(QStringLiteral("voiceDelete"));
    del->setFlat(true);
    del->setCursor(Qt::PointingHandCursor);
    // The two-argument call fills %1 and %2 together, and the next one fills %3. HexArgb is needed
    // for the disabled colour, since the default name() leaves out the alpha and the button would
    // not look faded.
    del->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;font-size:%3px;}"
                                      "QPushButton:disabled{color:%2;}")
                           .arg(AppColors::danger().name(),
                                withOpacity(AppColors::danger(), look::kDeleteDisabledOpacity).name(QColor::HexArgb))
                           .arg(look::kDeletePx));
    del->setEnabled(!busy());
    connect(del, &QPushButton::clicked, this, [this] { deleteProfile(); });
    row->addWidget(del);
  } else {
    row->addStretch(1);
  }
  l->addLayout(row);
  l->addSpacing(look::kGap);
  QWidget* status;
  // The order matters: hasProfile stays true while a profile is recorded again or verified, so the
  // running activity has to be tested first or the line would still say "saved and active".
  if (state_.recording) {
    status = text(QStringLiteral("Listening. Keep talking for about 15 seconds..."), look::kTextSize,
                  AppColors::accentBright(), 0, true);
  } else if (state_.verifying) {
    status = text(QStringLiteral("Listening..."), look::kTextSize, AppColors::accentBright(), 0, true);
  } else if (state_.hasProfile) {
    status = new QWidget;
    auto* sl = new QHBoxLayout(status);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(look::kStatusGap);
    auto* icon = new QLabel;
    icon->setPixmap(iconPixmap(0xE73E, look::kStatusIcon, AppColors::success(), devicePixelRatioF()));
    sl->addWidget(icon);
    auto* t = text(QStringLiteral("Profile saved and active."), look::kTextSize, AppColors::success());
    sl->addWidget(t, 1);
    // This branch's status is a container, not a text view. Copying the name lets the status be
    // read from the same widget in each case.
    status->setAccessibleName(t->accessibleName());
  } else {
    status = text(QStringLiteral("No voice profile recorded yet."), look::kTextSize, AppColors::textMuted());
  }
  status->setObjectName(QStringLiteral("voiceStatus"));
  l->addWidget(status);
  // The result stays until a new check starts, a new recording is saved or the profile is deleted,
  // each of which resets the score.
  if (state_.verifyScore) {
    l->addSpacing(look::kGap);
    l->addWidget(buildVerifyResult(*state_.verifyScore));
  }
  auto* card = new SectionCard(QStringLiteral("Your Voice Profile"), content);
  card->setObjectName(QStringLiteral("voiceProfileCard"));
  return card;
}

QWidget* VoiceSection::buildVerifyResult(double score) {
  // Uses the same comparison as verify, so "Added to your voice profile" appears exactly for the
  // scores that were blended in. The raw score decides, not the rounded one: 0.449 is shown as 45%
  // but is no match.
  const bool matched = score >= voice_profile::kMatchThreshold;
  const QColor color = matched ? AppColors::success() : AppColors::gold();
  const long pct = std::lround(score * 100);
  auto* column = new QWidget;
  auto* cl = new QVBoxLayout(column);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(look::kResultGap);
  auto* title = text(matched ? QStringLiteral("Recognised you") : QStringLiteral("Didn't recognise you"),
                     look::kTextSize, color, 0, true);
  title->setObjectName(QStringLiteral("voiceVerifyTitle"));
  cl->addWidget(title);
  auto* body = text(
      matched ? QStringLiteral("Score: %1%. Added to your voice profile.").arg(pct)
              : QStringLiteral("That didn't sound like your saved recording. Try again somewhere quieter, or record "
                               "your voice from scratch. Score: %1%")
                    .arg(pct),
      look::kResultSize, AppColors::textSecondary(), look::kResultLineHeight);
  body->setObjectName(QStringLiteral("voiceVerifyText"));
  cl->addWidget(body);
  auto* box = new TintBox(color, matched ? 0xF13E : 0xE7BA, column);
  box->setObjectName(QStringLiteral("voiceVerifyResult"));
  return box;
}
