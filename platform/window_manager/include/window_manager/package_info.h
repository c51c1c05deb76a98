// The package-information plug-in: what the program knows of its own package.
#pragma once

#include "engine/plugin_registry.h"

#include <QString>

namespace window_manager {

inline constexpr const char* kPackageInfoPluginName = "package_info";

struct PackageInfo {
  QString appName;
  QString packageName;
  QString version;
  QString buildNumber;

  // The values of this build.
  static PackageInfo fromBuild();
};

class PackageInfoPlugin : public engine::Plugin {
 public:
  const PackageInfo& info() const { return info_; }
  static void registerWith(engine::PluginRegistrar& registrar);

 private:
  PackageInfo info_ = PackageInfo::fromBuild();
};

}  // namespace window_manager
