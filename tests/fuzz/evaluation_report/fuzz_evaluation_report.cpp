// The evaluation report as the program reads it from the backend and from the stored session:
// any text is a report or none, never a crash, and the same text always gives the same report.
#include "evaluation.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<EvaluationReport> report = EvaluationReport::tryParse(text);
  if (!report) return 0;
  // Read twice, the same report.
  if (EvaluationReport::tryParse(text) != report) __builtin_trap();
  return 0;
}
