/*
 * Builds the form for one section of the open draft. Inputs are bound straight to the draft's
 * fields, so there is no separate step that copies values back, and an edit is reported to the
 * flow. The section is read once, while building; showing another section, or a changed set of
 * bullets, takes a new editor. The widgets point into the draft, so it has to live until they are
 * gone.
 */
#include "components/resume/resume_section_editor.h"

#include "components/resume/resume_draft.h"
#include "components/resume/resume_flow.h"
#include "components/resume/resume_style.h"
#include "components/ui/painted_box.h"
#include "theme.h"

#include <QVBoxLayout>

QWidget* makeSectionEditor(ResumeFlow& flow) {
  auto* editor = new QWidget();
  auto* column = new QVBoxLayout(editor);
  column->setContentsMargins(resume_style::kEditorMargins);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  // The flow must have an open draft here: the pointer is dereferenced without a check.
  ResumeDraft& d = *flow.draft();
  // The callbacks run long after this function returns, so they copy this pointer instead of
  // capturing a local by reference.
  ResumeFlow* f = &flow;
  auto changed = [f] { f->onEdited(); };
  // Captures by reference, which is fine because it is called during the build alone. An empty
  // `remove` means the input offers no removal.
  auto input = [&](std::optional<QString> label, DraftField& field, int lines = 1, std::function<void()> remove = {}) {
    return makeDraftInput({std::move(label), &field, changed, lines, std::move(remove)}, editor);
  };
  // Puts finished inputs in a bordered box. They were created as children of the editor, so they
  // are moved to the box, which then owns them.
  auto group = [&](std::vector<QWidget*> children) {
    auto* box = new PaintedBox({AppColors::surface(), AppColors::hairline(), 1, resume_style::kGroupRadius}, editor);
    box->setObjectName(QStringLiteral("group"));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(resume_style::kGroupPadding);
    inner->setSpacing(0);
    for (QWidget* c : children) {
      c->setParent(box);
      inner->addWidget(c);
    }
    column->addWidget(box);
    column->addSpacing(resume_style::kGroupGap);
  };
  switch (flow.section()) {
    case ResumeFlow::Section::summary:
      column->addWidget(input(std::nullopt, d.summary, 6));
      break;
    case ResumeFlow::Section::skills:
      for (auto& s : d.skills) {
        column->addWidget(makeDraftRow({input(std::nullopt, s->label), input(std::nullopt, s->items)}, {2, 5}, editor));
      }
      break;
    case ResumeFlow::Section::experience:
      for (auto& job : d.experience) {
        std::vector<QWidget*> children{
            makeDraftRow({input(QStringLiteral("Role"), job->role), input(QStringLiteral("Company"), job->company)}, {},
                         editor),
            makeDraftRow({input(QStringLiteral("Dates"), job->dates), input(QStringLiteral("Location"), job->location)},
                         {}, editor)};
        // Raw pointers to the job and the bullet stay valid when the lists holding them shift,
        // since the lists store pointers, not the objects.
        DraftJob* j = job.get();
        for (auto& b : job->bullets) {
          std::function<void()> remove;
          // A job's last bullet gets no remove action. The count is taken at build time: with two
          // bullets both can be removed, and the editor must be rebuilt after one goes so that the
          // other loses its action.
          if (job->bullets.size() >= 2) {
            const DraftBullet* bp = b.get();
            // The bullet is named by address, not by index, so the callback still means the same
            // bullet if others before it were removed.
            remove = [f, j, bp] { f->removeBullet(*j, bp); };
          }
          children.push_back(input(std::nullopt, b->text, 2, remove));
        }
        group(children);
      }
      break;
    case ResumeFlow::Section::education:
      for (auto& e : d.education) {
        group(
            {makeDraftRow({input(QStringLiteral("Degree"), e->degree), input(QStringLiteral("Dates"), e->dates)}, {},
                          editor),
             makeDraftRow({input(QStringLiteral("School"), e->school), input(QStringLiteral("Location"), e->location)},
                          {}, editor)});
      }
      break;
    case ResumeFlow::Section::contact:
      column->addWidget(makeDraftRow(
          {input(QStringLiteral("Name"), d.name), input(QStringLiteral("Location"), d.location)}, {}, editor));
      column->addWidget(
          makeDraftRow({input(QStringLiteral("Phone"), d.phone), input(QStringLiteral("Email"), d.email)}, {}, editor));
      column->addWidget(input(QStringLiteral("LinkedIn"), d.linkedin));
      break;
  }
  // The stretch takes the spare height, so the inputs stay packed at the top.
  column->addStretch(1);
  return editor;
}
