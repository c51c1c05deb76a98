/*
 * Turns resume draft JSON into an editable tree of text fields, writes that tree back, and builds
 * the inputs that edit it. Parsing goes through small typed readers that take a missing value and
 * null alike but throw DraftTypeError on a wrong type, so a caller gets a whole draft or none.
 * Writing walks the same tree in the same order. The inputs are handed the raw controller pointer
 * of a field, so a draft, or a bullet taken out of it, has to outlive the widgets that show it.
 */
#include "components/resume/resume_draft.h"

#include "components/resume/resume_style.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/pressable.h"
#include "components/ui/text_view.h"
#include "core/ordered_json.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A missing key and null both read as empty text, while a value such as 5 or a list throws, with
// the key named in the message.
QString readText(const QJsonObject& o, const char* key) {
  QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return {};
  if (!v.isString()) throw DraftTypeError(std::string("\"") + key + "\" is not a string");
  return v.toString();
}

// A missing or null list comes back empty, so the loops in fromJson run zero times and the draft
// gets no entries for it.
QJsonArray readList(const QJsonObject& o, const char* key) {
  QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return {};
  if (!v.isArray()) throw DraftTypeError(std::string("\"") + key + "\" is not a list");
  return v.toArray();
}

// Elements are held to a stricter rule than keys: null inside a list is not an object, so it
// throws instead of being passed over.
QJsonObject readElement(const QJsonValue& v, const char* key) {
  if (!v.isObject()) throw DraftTypeError(std::string("an element of \"") + key + "\" is not an object");
  return v.toObject();
}

int readRelevance(const QJsonObject& o) {
  QJsonValue v = o.value(QLatin1String("relevance"));
  if (v.isUndefined() || v.isNull()) return 3;
  if (!v.isDouble()) throw DraftTypeError("\"relevance\" is not a number");
  double d = v.toDouble();
  // The integer part of any number an int holds; anything else reads as the default.
  if (!std::isfinite(d) || d >= 2147483648.0 || d <= -2147483649.0) return 3;
  // The bounds above lie one past each end of int because the fraction goes first: 2147483647.9
  // still becomes 2147483647. Casting a double whose integer part does not fit would be undefined
  // behaviour.
  return static_cast<int>(std::trunc(d));
}

}  // namespace

// The draft is held by a unique_ptr from the start, so a throw from any reader frees the
// half-built tree. Keys that are not read here are dropped and do not come back from toJson.
std::unique_ptr<ResumeDraft> ResumeDraft::fromJson(const QJsonObject& json) {
  std::unique_ptr<ResumeDraft> d(new ResumeDraft());
  QJsonValue contactValue = json.value(QLatin1String("contact"));
  QJsonObject contact;
  // Without a contact the object stays empty, and the four reads from it below then give empty
  // texts.
  if (!contactValue.isUndefined() && !contactValue.isNull()) {
    if (!contactValue.isObject()) throw DraftTypeError("\"contact\" is not an object");
    contact = contactValue.toObject();
  }
  d->name = DraftField(readText(json, "name"));
  d->location = DraftField(readText(contact, "location"));
  d->phone = DraftField(readText(contact, "phone"));
  d->email = DraftField(readText(contact, "email"));
  d->linkedin = DraftField(readText(contact, "linkedin"));
  d->summary = DraftField(readText(json, "summary"));
  for (const QJsonValue& v : readList(json, "skills")) {
    QJsonObject s = readElement(v, "skills");
    auto skill = std::make_unique<DraftSkill>();
    skill->label = DraftField(readText(s, "label"));
    skill->items = DraftField(readText(s, "items"));
    d->skills.push_back(std::move(skill));
  }
  for (const QJsonValue& v : readList(json, "experience")) {
    QJsonObject j = readElement(v, "experience");
    auto job = std::make_unique<DraftJob>();
    job->role = DraftField(readText(j, "role"));
    job->dates = DraftField(readText(j, "dates"));
    job->company = DraftField(readText(j, "company"));
    job->location = DraftField(readText(j, "location"));
    for (const QJsonValue& b : readList(j, "bullets")) {
      QJsonObject bo = readElement(b, "bullets");
      auto bullet = std::make_unique<DraftBullet>();
      bullet->text = DraftField(readText(bo, "text"));
      bullet->relevance = readRelevance(bo);
      job->bullets.push_back(std::move(bullet));
    }
    d->experience.push_back(std::move(job));
  }
  for (const QJsonValue& v : readList(json, "education")) {
    QJsonObject e = readElement(v, "education");
    auto entry = std::make_unique<DraftEducation>();
    entry->degree = DraftField(readText(e, "degree"));
    entry->dates = DraftField(readText(e, "dates"));
    entry->school = DraftField(readText(e, "school"));
    entry->location = DraftField(readText(e, "location"));
    d->education.push_back(std::move(entry));
  }
  return d;
}

std::unique_ptr<ResumeDraft> ResumeDraft::fromJsonText(const QString& json) {
  QJsonParseError err{};
  QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &err);
  // Valid JSON with another top level, such as a list, is refused with the same error as text that
  // does not parse.
  if (err.error != QJsonParseError::NoError || !doc.isObject()) {
    throw DraftTypeError("the resume draft is not a JSON object");
  }
  return fromJson(doc.object());
}

// The order of the writer calls is the key order of the output, so moving a line changes the JSON.
// Trimming applies to the written copy; the controllers keep what was typed.
QString ResumeDraft::toJson() const {
  answers::OrderedJsonWriter w(1024);
  auto t = [](const DraftField& f) { return f.text().trimmed(); };
  w.beginObject();
  w.string(u"name", t(name));
  w.beginObject(u"contact")
      .string(u"location", t(location))
      .string(u"phone", t(phone))
      .string(u"email", t(email))
      .string(u"linkedin", t(linkedin))
      .endObject();
  w.string(u"summary", t(summary));
  w.beginArray(u"skills");
  for (const auto& s : skills) {
    QString label = t(s->label), items = t(s->items);
    // A group is dropped when both texts are blank; a label without items, or items without a
    // label, is kept.
    if (label.isEmpty() && items.isEmpty()) continue;
    w.beginObject().string(u"label", label).string(u"items", items).endObject();
  }
  w.endArray();
  w.beginArray(u"experience");
  // Jobs, like education entries below, are written even when all their texts are blank. A job
  // whose bullets are all blank gets an empty list.
  for (const auto& j : experience) {
    w.beginObject()
        .string(u"role", t(j->role))
        .string(u"dates", t(j->dates))
        .string(u"company", t(j->company))
        .string(u"location", t(j->location));
    w.beginArray(u"bullets");
    for (const auto& b : j->bullets) {
      QString text = t(b->text);
      if (text.isEmpty()) continue;
      w.beginObject().string(u"text", text).integer(u"relevance", b->relevance).endObject();
    }
    w.endArray();
    w.endObject();
  }
  w.endArray();
  w.beginArray(u"education");
  for (const auto& e : education) {
    w.beginObject()
        .string(u"degree", t(e->degree))
        .string(u"dates", t(e->dates))
        .string(u"school", t(e->school))
        .string(u"location", t(e->location))
        .endObject();
  }
  w.endArray();
  w.endObject();
  return w.take();
}

// The pointers lead into the draft and its heap-allocated entries, so they survive growth of the
// vectors but not the release of their entry. Collect them again after a bullet is removed.
std::vector<DraftField*> ResumeDraft::fields() {
  std::vector<DraftField*> out{&name, &location, &phone, &email, &linkedin, &summary};
  for (auto& s : skills) out.insert(out.end(), {&s->label, &s->items});
  for (auto& j : experience) {
    out.insert(out.end(), {&j->role, &j->dates, &j->company, &j->location});
    for (auto& b : j->bullets) out.push_back(&b->text);
  }
  for (auto& e : education) out.insert(out.end(), {&e->degree, &e->dates, &e->school, &e->location});
  return out;
}

// Matches by address, not by text, so of two bullets with the same wording the right one goes.
// Returns null when the bullet is not in this job.
std::unique_ptr<DraftBullet> ResumeDraft::removeBullet(DraftJob& job, const DraftBullet* bullet) {
  for (auto it = job.bullets.begin(); it != job.bullets.end(); ++it) {
    if (it->get() == bullet) {
      // Ownership moves out before the erase, which would otherwise destroy the bullet while an
      // input may still use its controller.
      std::unique_ptr<DraftBullet> out = std::move(*it);
      job.bullets.erase(it);
      return out;
    }
  }
  return nullptr;
}

namespace {

// The small cross beside a bullet's input.
class RemovePointButton : public Pressable {
 public:
  explicit RemovePointButton(std::function<void()> onPressed, QWidget* parent) : Pressable(parent) {
    setOnPressed(std::move(onPressed));
    setToolTip(QStringLiteral("Remove this point"));
    setFixedSize(resume_style::kRemoveSize, resume_style::kRemoveSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, Icons::cancel, QRectF(rect()), resume_style::kRemoveIconSize, AppColors::textTertiary());
  }
};

}  // namespace

// The text box works on the field's own controller, so onChanged needs to say no more than that
// something changed. The field must not be null and must outlive the returned widget.
QWidget* makeDraftInput(DraftInputProps props, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, resume_style::kInputBottom);
  column->setSpacing(0);
  if (props.label) {
    auto* label = new TextView(*props.label, AppText::caption(), box);
    column->addWidget(label);
    column->addSpacing(resume_style::kInputLabelGap);
  }
  auto* row = new QHBoxLayout();
  row->setSpacing(0);
  row->setAlignment(Qt::AlignTop);
  PremiumTextBoxProps tp;
  tp.controller = props.field->controller();
  // The lambda keeps its own copy of the callback, since props ends with this call while the text
  // box lives on.
  auto changed = props.onChanged;
  tp.onChanged = [changed](const QString&) {
    if (changed) changed();
  };
  tp.padding = resume_style::kInputPadding;
  // A one-line input is fixed at one line. With lines = 3 the box gets a minimum of three and no
  // maximum is set here.
  if (props.lines <= 1) {
    tp.maxLines = 1;
    tp.minLines = 1;
  } else {
    tp.minLines = props.lines;
  }
  row->addWidget(new PremiumTextBox(tp, box), 1, Qt::AlignTop);
  if (props.onRemove) {
    row->addSpacing(resume_style::kRemoveGap);
    row->addWidget(new RemovePointButton(props.onRemove, box), 0, Qt::AlignTop);
  }
  column->addLayout(row);
  return box;
}

QWidget* makeDraftRow(std::vector<QWidget*> children, std::vector<int> flex, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(resume_style::kInputRowGap);
  layout->setAlignment(Qt::AlignTop);
  for (size_t i = 0; i < children.size(); ++i) {
    // The factors may be fewer than the children: three children with {2} get 2, 1 and 1. Surplus
    // factors are ignored.
    int f = i < flex.size() ? flex[i] : 1;
    layout->addWidget(children[i], f, Qt::AlignTop);
  }
  return row;
}
