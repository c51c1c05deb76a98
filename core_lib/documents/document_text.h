// Plain text of a document file, chosen by extension: .txt/.md as UTF-8 (invalid bytes replaced),
// .pdf through poppler, .docx from word/document.xml with paragraphs and line breaks kept (the
// PDF and the zip are read by the office library, office/office.h).
#pragma once

#include "office/office.h"

#include <cstdint>
#include <string>

namespace core::documents {

// word/document.xml is never inflated past this, whatever the zip claims.
inline constexpr std::uint64_t kMaxInflatedXmlBytes = 64ull * 1024 * 1024;

using office::PdfLimits;

// Throws ServiceError: missing path, a folder, over 20 MB ("too large"), unsupported type,
// corrupt or locked PDF, DOCX without word/document.xml, inflated document over the cap.
std::string extractDocumentText(const std::string& path);

// The parts, for tests and callers that already hold the bytes.
std::string textFromUtf8Bytes(const std::string& bytes);
std::string textFromPdfBytes(const std::string& bytes, PdfLimits limits = {});
std::string textFromDocxBytes(const std::string& bytes, std::uint64_t maxInflated = kMaxInflatedXmlBytes);
std::string textFromDocumentXml(const std::string& xml);

}  // namespace core::documents
