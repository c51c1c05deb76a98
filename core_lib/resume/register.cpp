// Plugs resume rendering into the bridge's operation table.
#include "bridge/operations.h"
#include "resume/resume_render.h"

namespace {

// toStdString encodes as UTF-8, so bullet text beyond ASCII survives the crossing.
std::vector<std::string> toStrings(const QStringList& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

}  // namespace

CORE_REGISTER_OPERATION(previewResume, [](const std::string& draftJson) {
  try {
    // No width is passed, so the preview has renderPreview's default of 900 pixels. A DraftError
    // derives from std::runtime_error and so reaches the handler below.
    core::resume::PreviewImage p = core::resume::renderPreview(QByteArray::fromStdString(draftJson));
    core::ResumePreview out;
    out.image.assign(p.png.begin(), p.png.end());
    out.pageCount = static_cast<std::uint32_t>(p.pageCount);
    out.droppedPoints = toStrings(p.droppedPoints);
    return out;
  } catch (const std::runtime_error& e) {
    throw core::CoreError(e.what());
  }
});

CORE_REGISTER_OPERATION(renderResumePdf, [](const std::string& draftJson, const std::string& outPath) {
  // Tested before the draft is parsed, so an empty path is reported even when the draft is bad
  // too.
  if (outPath.empty()) throw core::CoreError("No file to save the resume to");
  try {
    core::resume::Rendering r =
        core::resume::renderPdf(QByteArray::fromStdString(draftJson), QString::fromStdString(outPath));
    core::RenderedResume out;
    out.pageCount = static_cast<std::uint32_t>(r.pageCount);
    out.droppedPoints = toStrings(r.droppedPoints);
    return out;
  } catch (const core::CoreError&) {
    // Handlers are tried in order; standing first, this one lets a CoreError leave unchanged
    // whatever its base class.
    throw;
  } catch (const std::runtime_error& e) {
    throw core::CoreError(e.what());
  }
});
