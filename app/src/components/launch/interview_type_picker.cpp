/*
 * Supplies a generic segmented picker with the interview types, their labels and their tooltips. A
 * choice goes out through onChanged and leaves value_ alone; the selection held here moves when
 * the owner calls setValue(), which builds the props afresh.
 */
#include "components/launch/interview_type_picker.h"

// The base is initialised before the members, so props() gets its copy of onChanged before the
// original is moved into onChanged_.
InterviewTypePicker::InterviewTypePicker(InterviewType value, std::function<void(InterviewType)> onChanged,
                                         QWidget* parent)
    : SegmentedPicker<InterviewType>(props(value, onChanged), parent),
      value_(value),
      onChanged_(std::move(onChanged)) {}

SegmentedPickerProps<InterviewType> InterviewTypePicker::props(InterviewType value,
                                                               std::function<void(InterviewType)> onChanged) {
  SegmentedPickerProps<InterviewType> p;
  p.options = {InterviewType::defaultInterview, InterviewType::behavioral, InterviewType::technical,
               InterviewType::systemDesign, InterviewType::phoneCall};
  p.selected = value;
  p.label = [](const InterviewType& t) {
    return t == InterviewType::systemDesign ? QStringLiteral("System Design (Beta)") : label(t);
  };
  p.tooltip = [](const InterviewType& t) -> std::optional<QString> {
    if (t == InterviewType::systemDesign)
      return QStringLiteral("Architecture, data flow, trade-offs (beta, diagrams may be rough)");
    return description(t);
  };
  // The owner holds the value: it calls setValue when it takes the change.
  p.onSelected = [onChanged = std::move(onChanged)](const InterviewType& t) {
    if (onChanged) onChanged(t);
  };
  return p;
}

void InterviewTypePicker::setValue(InterviewType value) {
  // An equal value skips the rebuild. Setting a value never calls onChanged, so an owner can call
  // this from its own handler without a loop.
  if (value == value_) return;
  value_ = value;
  rebuild(props(value, onChanged_));
}
