// Where the libraries the core opens on first use are: the core's own folder.
#pragma once

#include <string>

namespace core::plugins {

// `file` in the folder libcore_lib.so was loaded from.
std::string besideCore(const char* file);

}  // namespace core::plugins
