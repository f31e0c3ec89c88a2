/*
 * Walks a parsed configuration and gathers the settings that differ from the one value the shell
 * accepts for them. inertSettingsInUse makes the list and a Collector that refers to it, then
 * hands the Collector to one function per section. Each setting is a single check call that pairs
 * its path and neutral value with a test for deviation. The build step reports the first entry
 * found and stops, so the order of the calls decides which setting the user hears about first.
 */
#include "codegen/inert_settings.hpp"

namespace codegen {
namespace {

// Appends to a vector owned by the caller, which must outlive the Collector; entries appear in the
// order of the check calls.
class Collector {
 public:
  explicit Collector(std::vector<InertSetting>& found) : found_(found) {}
  // `key` under `prefix` is in use when `set`; `neutral` is what it must be.
  void check(const std::string& prefix, const char* key, const char* neutral, bool set) {
    // The path is plain concatenation, so `prefix` must end in its own dot: "configuration.build."
    // and "buildDriver" give "configuration.build.buildDriver".
    if (set) found_.push_back({prefix + key, neutral});
  }

 private:
  std::vector<InertSetting>& found_;
};

// `at` comes from the caller because it carries the window's index. `neutral` is text for the
// error message and is compared with nothing, so it and the condition beside it must be kept in
// step by hand.
void windowSettings(Collector& c, const std::string& at, const shell::WindowSettings& w) {
  using shell::ScrollBarStyle;
  using shell::TitleBarStyle;
  // For an optional, being present is what counts: one that holds false or an empty string is
  // still reported.
  c.check(at, "preventOverflow", "null", w.preventOverflow.has_value());
  // The neutral value here is true, so the test is negated: a window with shadow false is
  // reported, with "true" as the value to leave it at.
  c.check(at, "shadow", "true", !w.shadow);
  c.check(at, "contentProtected", "false", w.contentProtected);
  c.check(at, "windowClassname", "null", w.windowClassname.has_value());
  c.check(at, "zoomHotkeysEnabled", "false", w.zoomHotkeysEnabled);
  c.check(at, "proxyUrl", "null", w.proxyUrl.has_value());
  c.check(at, "additionalBrowserArgs", "null", w.additionalBrowserArgs.has_value());
  c.check(at, "backgroundThrottling", "null", w.backgroundThrottling.has_value());
  c.check(at, "useHttpsScheme", "false", w.useHttpsScheme);
  c.check(at, "browserExtensionsEnabled", "false", w.browserExtensionsEnabled);
  // The neutral text is JSON, so a string value carries its own quotes into the message.
  c.check(at, "titleBarStyle", "\"visible\"", w.titleBarStyle != TitleBarStyle::Visible);
  c.check(at, "windowEffects", "[]", !w.windowEffects.empty());
  c.check(at, "tabbingIdentifier", "null", w.tabbingIdentifier.has_value());
  c.check(at, "dataStoreIdentifier", "null", w.dataStoreIdentifier.has_value());
  c.check(at, "activityName", "null", w.activityName.has_value());
  c.check(at, "sceneIdentifier", "null", w.sceneIdentifier.has_value());
  c.check(at, "hiddenTitle", "false", w.hiddenTitle);
  c.check(at, "acceptFirstMouse", "false", w.acceptFirstMouse);
  c.check(at, "disableInputAccessoryView", "false", w.disableInputAccessoryView);
  c.check(at, "allowLinkPreview", "true", !w.allowLinkPreview);
  c.check(at, "autofillEnabled", "true", !w.autofillEnabled);
  c.check(at, "scrollBarStyle", "\"default\"", w.scrollBarStyle != ScrollBarStyle::Default);
}

void securitySettings(Collector& c, const shell::SecuritySettings& s) {
  const std::string at = "configuration.security.";
  c.check(at, "contentSecurityPolicy", "null", s.contentSecurityPolicy.has_value());
  c.check(at, "devContentSecurityPolicy", "null", s.devContentSecurityPolicy.has_value());
  c.check(at, "freezeObjectPrototype", "false", s.freezeObjectPrototype);
  c.check(at, "disableCspRewrite", "false", s.disableCspRewrite);
  // One entry covers the whole object: enabled with an empty scope is reported, and so is a scope
  // listed while enabled is false.
  c.check(at, "fileAccessProtocol", "{\"enabled\": false, \"scope\": []}",
          s.fileAccessProtocol.enabled || !s.fileAccessProtocol.scope.empty());
  c.check(at, "bridgePattern", "\"brownfield\"", s.bridgePattern != shell::BridgePattern::Brownfield);
  // Capabilities live in files of their own (native/capabilities/).
  c.check(at, "capabilities", "[]", !s.capabilities.empty());
}

// devServerUrl and pageFolder are absent from these checks because the build step reads both: the
// first goes into the generated source, the second names the folder packed as assets.
void buildSettings(Collector& c, const shell::BuildSettings& b) {
  const std::string at = "configuration.build.";
  c.check(at, "preDevCommand", "null", b.preDevCommand.has_value());
  c.check(at, "preBuildCommand", "null", b.preBuildCommand.has_value());
  c.check(at, "prePackageCommand", "null", b.prePackageCommand.has_value());
  c.check(at, "buildDriver", "null", b.buildDriver.has_value());
  c.check(at, "buildFeatures", "null", b.buildFeatures.has_value());
  c.check(at, "stripUnusedCommands", "false", b.stripUnusedCommands);
  c.check(at, "extraWatchFolders", "[]", !b.extraWatchFolders.empty());
}

// iconFiles is left out, since the default window icon is taken from its first PNG.
void packagingSettings(Collector& c, const shell::PackagingSettings& p) {
  const std::string at = "configuration.packaging.";
  c.check(at, "packagingEnabled", "true", !p.packagingEnabled);
  c.check(at, "packageFormats", "[]", !p.packageFormats.empty());
  c.check(at, "publisher", "null", p.publisher.has_value());
  c.check(at, "homepage", "null", p.homepage.has_value());
  c.check(at, "copyright", "null", p.copyright.has_value());
  c.check(at, "license", "null", p.license.has_value());
  c.check(at, "licenseFile", "null", p.licenseFile.has_value());
  c.check(at, "category", "null", p.category.has_value());
  c.check(at, "shortDescription", "null", p.shortDescription.has_value());
  c.check(at, "longDescription", "null", p.longDescription.has_value());
  c.check(at, "resources", "[]", !p.resources.empty());
  c.check(at, "fileAssociations", "[]", !p.fileAssociations.empty());
  c.check(at, "externalBinaries", "[]", !p.externalBinaries.empty());
  // A dotted key reaches into a nested object, so the reported path reads
  // "configuration.packaging.deb.files".
  c.check(at, "deb.files", "{}", !p.deb.files.empty());
  c.check(at, "deb.preInstallScript", "null", p.deb.preInstallScript.has_value());
  c.check(at, "deb.postInstallScript", "null", p.deb.postInstallScript.has_value());
  c.check(at, "deb.preRemoveScript", "null", p.deb.preRemoveScript.has_value());
  c.check(at, "deb.postRemoveScript", "null", p.deb.postRemoveScript.has_value());
  c.check(at, "rpm.files", "{}", !p.rpm.files.empty());
  // A plain number has no unset state, so an epoch written out as 0 passes like an omitted one.
  c.check(at, "rpm.epoch", "0", p.rpm.epoch != 0);
  c.check(at, "appImage.bundleMediaFramework", "false", p.appImage.bundleMediaFramework);
  c.check(at, "appImage.files", "{}", !p.appImage.files.empty());
  c.check(at, "otherSystems.macMinimumSystemVersion", "null", p.otherSystems.macMinimumSystemVersion.has_value());
  c.check(at, "otherSystems.macSigningIdentity", "null", p.otherSystems.macSigningIdentity.has_value());
  c.check(at, "otherSystems.windowsCertificateThumbprint", "null",
          p.otherSystems.windowsCertificateThumbprint.has_value());
  c.check(at, "otherSystems.windowsTimestampUrl", "null", p.otherSystems.windowsTimestampUrl.has_value());
}

}  // namespace

// An empty result means that every checked setting is neutral. A setting that the shell starts to
// act on must lose its check, or configurations that use it keep being rejected.
std::vector<InertSetting> inertSettingsInUse(const shell::AgentConfiguration& configuration) {
  std::vector<InertSetting> found;
  Collector c(found);
  const std::string at = "configuration.";
  c.check(at, "executableName", "null", configuration.executableName.has_value());
  // Windows are numbered from 0 as in the JSON array, so a hiddenTitle in the second one is
  // reported as "configuration.windows[1].hiddenTitle".
  for (std::size_t i = 0; i < configuration.windows.size(); ++i)
    windowSettings(c, at + "windows[" + std::to_string(i) + "].", configuration.windows[i]);
  securitySettings(c, configuration.security);
  c.check(at, "macPrivateApi", "false", configuration.macPrivateApi);
  c.check(at, "gtkApplicationId", "false", configuration.gtkApplicationId);
  c.check(at, "trayIcon", "null", configuration.trayIcon.has_value());
  buildSettings(c, configuration.build);
  packagingSettings(c, configuration.packaging);
  c.check(at, "pluginSettings", "{}", !configuration.pluginSettings.empty());
  return found;
}

}  // namespace codegen
