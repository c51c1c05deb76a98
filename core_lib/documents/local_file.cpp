/*
 * Turns a path into file bytes or into a ServiceError whose text is ready to show. The read runs
 * the metadata checks first, sizes its buffer from their result and then tests the opened stream
 * again, because the file can change between the two steps.
 */
#include "documents/local_file.h"

#include "net/service_error.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace core::documents {

using net::ServiceError;

std::uint64_t checkLocalFile(const std::string& path, std::uint64_t maxBytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty()) throw ServiceError("No file was given.");
  // The error_code overloads report failure through ec, so callers see a ServiceError and not a
  // filesystem_error.
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) throw ServiceError("The file does not exist: " + path);
  if (fs::is_directory(status)) throw ServiceError("The path is a folder, not a file: " + path);
  if (!fs::is_regular_file(status)) throw ServiceError("The path is not a regular file: " + path);
  const auto size = fs::file_size(path, ec);
  if (ec) throw ServiceError("The file cannot be read: " + path);
  // A file of exactly maxBytes passes. Both MB figures in the message are rounded down.
  if (size > maxBytes)
    throw ServiceError("The file is too large (" + std::to_string(size / (1024 * 1024)) + " MB; at most " +
                       std::to_string(maxBytes / (1024 * 1024)) + " MB).");
  return size;
}

std::string readLocalFile(const std::string& path, std::uint64_t maxBytes) {
  const auto size = checkLocalFile(path, maxBytes);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ServiceError("The file cannot be read: " + path);
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(size));
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // If the file shrank after the check, gcount() is below size and the unread zero-filled tail is
  // cut off here.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // A file that grew since the size check is still capped.
  if (in.peek() != std::char_traits<char>::eof())
    throw ServiceError("The file is too large (it grew while being read).");
  return bytes;
}

}  // namespace core::documents
