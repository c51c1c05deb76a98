// The resume draft as the core reads it and fits it to one page: the draft is JSON the workshop's
// tailoring service wrote, so anything may come. A draft is laid out (the dropped points among its
// own) or refused with DraftError, never a crash or a hang.
#include "resume/resume_render.h"

#include <QGuiApplication>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray draft(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    // A narrow preview keeps each run short; the fit is the same at any width.
    const core::resume::PreviewImage preview = core::resume::renderPreview(draft, 96);
    if (preview.pageCount < 1 || preview.png.isEmpty()) __builtin_trap();
    if (QImage::fromData(preview.png, "PNG").isNull()) __builtin_trap();
  } catch (const core::resume::DraftError&) {
  }
  return 0;
}
