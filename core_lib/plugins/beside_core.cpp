/*
 * Asks dladdr which file this function was loaded from and puts `file` in that folder, or returns
 * `file` bare if dladdr cannot tell.
 */
#include "plugins/beside_core.h"

#include <dlfcn.h>

namespace core::plugins {

std::string besideCore(const char* file) {
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&besideCore), &self) || !self.dli_fname) return file;
  const std::string path = self.dli_fname;
  return path.substr(0, path.rfind('/') + 1) + file;
}

}  // namespace core::plugins
