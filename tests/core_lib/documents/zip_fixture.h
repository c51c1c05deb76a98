// Builds small zip files in memory for document fixtures.
#pragma once

#include <zip.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

// Packs the name and content pairs in the given order and returns the archive's bytes.
inline std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  // Closing the archive drops its own reference to the buffer; this extra one keeps the result
  // readable afterwards.
  zip_source_keep(out);
  // libzip reads the contents only at zip_close and does not copy them, and a deque leaves earlier
  // strings in place as it grows.
  std::deque<std::string> keep;
  for (const auto& [name, data] : entries) {
    keep.push_back(data);
    zip_file_add(z, name.c_str(), zip_source_buffer(z, keep.back().data(), keep.back().size(), 0), ZIP_FL_ENC_UTF_8);
  }
  zip_close(z);
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  std::string bytes(static_cast<std::size_t>(zip_source_tell(out)), '\0');
  zip_source_seek(out, 0, SEEK_SET);
  zip_source_read(out, bytes.data(), bytes.size());
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&error);
  return bytes;
}
