// Reading a user-named local file with the checks every caller needs: it exists, is a regular
// file (not a directory) and is within the size limit ("too large" otherwise).
#pragma once

#include <cstdint>
#include <string>

namespace core::documents {

inline constexpr std::uint64_t kMaxDocumentBytes = 20ull * 1024 * 1024;

// Throws ServiceError when the path cannot be read or the file is over the limit.
std::string readLocalFile(const std::string& path, std::uint64_t maxBytes = kMaxDocumentBytes);
// The same checks without reading; returns the size.
std::uint64_t checkLocalFile(const std::string& path, std::uint64_t maxBytes = kMaxDocumentBytes);

}  // namespace core::documents
