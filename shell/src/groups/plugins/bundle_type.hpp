// What kind of package the running program was installed from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell::plugins {

struct BundleProbe {
  std::string executable;               // the program's own path (/proc/self/exe resolved)
  std::optional<std::string> appImage;  // $APPIMAGE, set by the AppImage runtime
  std::string packageName;              // the name the packages are published under
  std::string dpkgInfo = "/var/lib/dpkg/info";
  std::vector<std::string> rpmDatabases = {"/var/lib/rpm", "/usr/lib/sysimage/rpm"};
};

// "appimage" when run from an AppImage; "deb" when the program lies under
// /usr and dpkg's file list of the package names it; "rpm" when it lies
// under /usr, dpkg does not know it and the system keeps an RPM database;
// nothing otherwise (e.g. run from a build tree). Reads one file list at
// most, instead of asking dpkg or rpm, which take far longer.
std::optional<std::string> bundleType(const BundleProbe& probe);

// The probe for this process.
BundleProbe currentBundleProbe(const std::string& packageName);

}  // namespace shell::plugins
