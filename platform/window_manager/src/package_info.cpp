/*
 * Supplies the package details from constants and the build's version, and registers the plug-in
 * that holds them.
 */
#include "window_manager/package_info.h"

#include "build_config.h"

namespace window_manager {

PackageInfo PackageInfo::fromBuild() {
  const QString version = QString::fromLatin1(build_config::kVersion);
  // The build number is the version's last part: 2.4.1 gives 1.
  return {QStringLiteral("Vantrelle"), QStringLiteral("com.tovrin.vantrelle"), version, version.section('.', -1)};
}

void PackageInfoPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<PackageInfoPlugin>());
}

}  // namespace window_manager
