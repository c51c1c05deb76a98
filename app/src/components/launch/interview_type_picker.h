// The round-type choice of the new-session and schedule dialogs.
#pragma once

#include "components/ui/segmented_picker.h"
#include "model/enums.h"

#include <functional>

// Keeps its own copy of the value and the callback beside the base, because each rebuild needs a
// complete set of props.
class InterviewTypePicker : public SegmentedPicker<InterviewType> {
 public:
  InterviewTypePicker(InterviewType value, std::function<void(InterviewType)> onChanged, QWidget* parent = nullptr);
  void setValue(InterviewType value);
  InterviewType value() const { return value_; }

 private:
  // Static because the constructor calls it for the base, before value_ and onChanged_ exist.
  static SegmentedPickerProps<InterviewType> props(InterviewType value, std::function<void(InterviewType)> onChanged);
  InterviewType value_;
  std::function<void(InterviewType)> onChanged_;
};
