// The editable form of one tailored resume, read from and written back to the resume draft JSON
// that the native core tailors, previews and renders. Each text lives in a controller so that the
// review step binds its inputs to it directly.
#pragma once

#include "components/ui/text_controller.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// A draft JSON value of another type than the draft allows.
class DraftTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DraftField {
 public:
  explicit DraftField(QString text = {}) : controller_(std::make_unique<TextController>(std::move(text))) {}
  TextController* controller() const { return controller_.get(); }
  const QString& text() const { return controller_->text(); }

 private:
  std::unique_ptr<TextController> controller_;
};

struct DraftSkill {
  DraftField label, items;
};

struct DraftBullet {
  DraftField text;
  int relevance = 3;
};

struct DraftJob {
  DraftField role, dates, company, location;
  std::vector<std::unique_ptr<DraftBullet>> bullets;
};

struct DraftEducation {
  DraftField degree, dates, school, location;
};

class ResumeDraft {
 public:
  // Throws DraftTypeError when a value has a type the draft does not allow; nothing is kept then.
  static std::unique_ptr<ResumeDraft> fromJson(const QJsonObject& json);
  // Decodes `json` as an object first (DraftTypeError when it is not one).
  static std::unique_ptr<ResumeDraft> fromJsonText(const QString& json);

  // The draft JSON, compact, keys in the draft's order, every text trimmed; empty skill groups
  // and empty bullets are left out.
  QString toJson() const;

  // Every field, in the draft's order.
  std::vector<DraftField*> fields();

  // Takes the bullet out of its job; the caller releases it once no input shows it any more.
  std::unique_ptr<DraftBullet> removeBullet(DraftJob& job, const DraftBullet* bullet);

  DraftField name, location, phone, email, linkedin, summary;
  std::vector<std::unique_ptr<DraftSkill>> skills;
  std::vector<std::unique_ptr<DraftJob>> experience;
  std::vector<std::unique_ptr<DraftEducation>> education;

 private:
  ResumeDraft() = default;
};

// One input of the review step bound to a draft field: an optional label over a text box, with an
// optional small remove button beside it ("Remove this point").
struct DraftInputProps {
  std::optional<QString> label{};
  DraftField* field = nullptr;
  std::function<void()> onChanged{};
  int lines = 1;
  std::function<void()> onRemove{};
};
QWidget* makeDraftInput(DraftInputProps props, QWidget* parent = nullptr);

// A row of views, each stretched by its flex factor (1 when none is given), 10 px apart.
QWidget* makeDraftRow(std::vector<QWidget*> children, std::vector<int> flex = {}, QWidget* parent = nullptr);
