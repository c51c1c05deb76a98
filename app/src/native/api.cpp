// The public operations: each looks up the bridge state and forwards to its numbered call.
#include "native/api.h"

#include "native/bridge_generated.h"
#include "native/core_lib.h"

#include <build_config.h>

namespace native {

namespace {
bridge::CoreLibApi& api() { return CoreLib::instance().api(); }
}  // namespace

std::shared_ptr<PipelineHandle> PipelineHandle::create(const Options& o) {
  return api().coreApiPipelineHandleNew(o.system, o.mic, o.token, o.sessionId, o.systemDeviceId, o.micDeviceId,
                                        o.phoneMic);
}

std::shared_ptr<AudioMonitor> AudioMonitor::create() { return api().coreApiAudioMonitorNew(); }

QCoro::Task<Bytes> buildDocxExport(const QString& title, const QString& metaLine,
                                   const QList<SessionExportBlock>& blocks, const QList<SessionExportNode>& nodes) {
  return api().coreApiBuildDocxExport(title, metaLine, blocks, nodes);
}
QCoro::Task<Bytes> captureScreenshot() { return api().coreApiCaptureScreenshot(); }
QCoro::Task<std::optional<UpdateInfo>> checkUpdate() {
  return api().coreApiCheckUpdate(QString::fromLatin1(build_config::kVersion));
}
MonitorMetrics currentMonitorMetrics() { return api().coreApiCurrentMonitorMetrics(); }
QCoro::Task<void> deleteResumeFile(const QString& token, const QString& resumeId) {
  return api().coreApiDeleteResumeFile(token, resumeId);
}
engine::Stream<ValueChunk> downloadVoiceModel() { return api().coreApiDownloadVoiceModel(); }
void enableCaptureProtection() { api().coreApiEnableCaptureProtection(); }
QCoro::Task<List<float>> enrollVoiceProfile(const QString& modelPath, const std::optional<QString>& deviceId,
                                            std::uint32_t seconds) {
  return api().coreApiEnrollVoiceProfile(modelPath, deviceId, seconds);
}
QCoro::Task<QString> extractDocumentText(const QString& path) { return api().coreApiExtractDocumentText(path); }
QCoro::Task<List<AudioDevice>> listAudioDevices(AudioStreamKind kind) { return api().coreApiListAudioDevices(kind); }
engine::Stream<ChatChunk> llmStreamPrompt(const QString& token, const QString& requestJson, const QStringList& images,
                                          const std::optional<QString>& model) {
  return api().coreApiLlmStreamPrompt(token, requestJson, images, model);
}
void maskMenuKey() { api().coreApiMaskMenuKey(); }
QCoro::Task<AsrStreamCredential> mintAsrCredential(const QString& token) {
  return api().coreApiMintAsrCredential(token, QStringLiteral("soniox"));
}
QCoro::Task<AsrSessionCredentials> mintAsrSession(const QString& token, const QString& language) {
  return api().coreApiMintAsrSession(token, language);
}
DiagramLayout parseMermaid(const QString& source) { return api().coreApiParseMermaid(source); }
QCoro::Task<DiagramLayout> parseMermaidAsync(const QString& source) { return api().coreApiParseMermaidAsync(source); }
QCoro::Task<ResumePreview> previewResume(const QString& draftJson) { return api().coreApiPreviewResume(draftJson); }
QCoro::Task<ProxySession> proxyExchangeSession(const QString& idToken) {
  return api().coreApiProxyExchangeSession(idToken);
}
QCoro::Task<RenderedResume> renderResumePdf(const QString& draftJson, const QString& outPath) {
  return api().coreApiRenderResumePdf(draftJson, outPath);
}
void setClickThroughMode(bool enabled) { api().coreApiSetClickThroughMode(enabled); }
void setHotRect(std::uint32_t index, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  api().coreApiSetHotRect(index, x, y, width, height);
}
void setTaskbarHidden(bool hidden) { api().coreApiSetTaskbarHidden(hidden); }
QCoro::Task<void> submitFeedback(const QString& token, const QString& message) {
  return api().coreApiSubmitFeedback(token, message);
}
QCoro::Task<QString> summarizeDocument(const QString& filePath, const QString& token) {
  return api().coreApiSummarizeDocument(token, filePath, QStringLiteral("resume"));
}
QCoro::Task<QString> summarizeText(const QString& token, const QString& text, const QString& kind) {
  return api().coreApiSummarizeText(token, text, kind);
}
QCoro::Task<QString> syncResumeFile(const QString& token, const QString& resumeId, const QString& filePath) {
  return api().coreApiSyncResumeFile(token, resumeId, filePath);
}
QCoro::Task<QString> syncSessionImage(const QString& token, const QString& sessionId, const QString& imageName,
                                      const Bytes& bytes) {
  return api().coreApiSyncSessionImage(token, sessionId, imageName, bytes);
}
QCoro::Task<TailoredResumeResult> tailorResume(const QString& token, const QString& resumeText,
                                               const QString& jobDescription) {
  return api().coreApiTailorResume(token, resumeText, jobDescription);
}
std::uint64_t voiceModelDownloadBytes() { return api().coreApiVoiceModelDownloadBytes(); }
bool voiceModelIsInstalled() { return api().coreApiVoiceModelIsInstalled(); }
QString voiceModelPath() { return api().coreApiVoiceModelPath(); }

}  // namespace native
