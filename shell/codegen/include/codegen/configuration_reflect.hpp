// The field lists of the configuration records, for reading them from the
// application's configuration file and emitting them as C++.
#pragma once

#include "codegen/reflect.hpp"
#include "shell/configuration.hpp"

namespace codegen {

// Derives both the text name and the member pointer from one token, so the two cannot drift apart:
// CODEGEN_FIELD(R, red) inside the Rgba list expands to field("red", &R::red). Renaming a member
// in the shell's header therefore breaks the build here until the entry follows, and the entry's
// text changes with it. The macro is local to this header and is undefined again at the end.
#define CODEGEN_FIELD(Record, name) field(#name, &Record::name)

// Each enumeration entry holds the enumerator, its lower-case-first text and its C++ name. The
// compiler checks only the first of the three; the two strings must be kept right by hand. It also
// does not ask for an entry when the enumeration gains a value, so a new enumerator has to be
// added here too.
template <>
struct ReflectEnum<shell::Theme> {
  // A plain string that the compiler never compares with the specialised type. It is fully
  // qualified, so with an entry's last text it spells a complete enumerator: shell::Theme and
  // Light give shell::Theme::Light.
  static constexpr const char* cppType = "shell::Theme";
  static constexpr EnumValue<shell::Theme> values[] = {{shell::Theme::Light, "light", "Light"},
                                                       {shell::Theme::Dark, "dark", "Dark"}};
};

// As an explicit specialization, this must be declared before any code that would instantiate
// ReflectEnum for the same type; the same holds for the other specializations here.
template <>
struct ReflectEnum<shell::BackgroundThrottling> {
  static constexpr const char* cppType = "shell::BackgroundThrottling";
  static constexpr EnumValue<shell::BackgroundThrottling> values[] = {
      {shell::BackgroundThrottling::Disabled, "disabled", "Disabled"},
      {shell::BackgroundThrottling::Suspend, "suspend", "Suspend"},
      {shell::BackgroundThrottling::Throttle, "throttle", "Throttle"}};
};

template <>
struct ReflectEnum<shell::TitleBarStyle> {
  static constexpr const char* cppType = "shell::TitleBarStyle";
  // A plain array is enough, since every entry has the same type, EnumValue of this one
  // enumeration. The record lists below cannot use one.
  static constexpr EnumValue<shell::TitleBarStyle> values[] = {
      {shell::TitleBarStyle::Visible, "visible", "Visible"},
      {shell::TitleBarStyle::Transparent, "transparent", "Transparent"},
      {shell::TitleBarStyle::Overlay, "overlay", "Overlay"}};
};

template <>
struct ReflectEnum<shell::ScrollBarStyle> {
  static constexpr const char* cppType = "shell::ScrollBarStyle";
  // The two texts of an entry differ in the case of the first letter only: fluentOverlay keeps its
  // inner capital. The capital in Default also matters on the C++ side, where default is a keyword
  // and could not name an enumerator.
  static constexpr EnumValue<shell::ScrollBarStyle> values[] = {
      {shell::ScrollBarStyle::Default, "default", "Default"},
      {shell::ScrollBarStyle::FluentOverlay, "fluentOverlay", "FluentOverlay"}};
};

// The last of the enumerations; the record specializations start after it.
template <>
struct ReflectEnum<shell::BridgePattern> {
  static constexpr const char* cppType = "shell::BridgePattern";
  static constexpr EnumValue<shell::BridgePattern> values[] = {
      {shell::BridgePattern::Brownfield, "brownfield", "Brownfield"},
      {shell::BridgePattern::Isolation, "isolation", "Isolation"}};
};

// The alias R keeps the entries short and ties the whole list to one record: an entry naming a
// member that shell::Rgba lacks does not compile.
template <>
struct Reflect<shell::Rgba> {
  using R = shell::Rgba;
  static constexpr const char* cppType = "shell::Rgba";
  // A tuple rather than an array, because a pointer to member carries the member's type, so
  // entries for differently typed members have different types. Its element types are deduced, and
  // adding a field needs no change beyond the new entry.
  static constexpr auto fields = std::tuple{CODEGEN_FIELD(R, red), CODEGEN_FIELD(R, green), CODEGEN_FIELD(R, blue),
                                            CODEGEN_FIELD(R, alpha)};
};

// A small record with a list of its own; width and height here are separate from the equally named
// entries of WindowSettings, since each pointer is bound to its own record.
template <>
struct Reflect<shell::PreventOverflowMargin> {
  using R = shell::PreventOverflowMargin;
  static constexpr const char* cppType = "shell::PreventOverflowMargin";
  static constexpr auto fields = std::tuple{CODEGEN_FIELD(R, width), CODEGEN_FIELD(R, height)};
};

template <>
struct Reflect<shell::WindowSettings> {
  using R = shell::WindowSettings;
  static constexpr const char* cppType = "shell::WindowSettings";
  // A member left out of this list still compiles but stays unknown to code that walks the tuple,
  // so a new window setting needs an entry here as well as in the shell's header. The lists for
  // the theme, colour and margin types stand earlier in this header.
  static constexpr auto fields = std::tuple{
      CODEGEN_FIELD(R, label), CODEGEN_FIELD(R, create), CODEGEN_FIELD(R, url), CODEGEN_FIELD(R, title),
      CODEGEN_FIELD(R, width), CODEGEN_FIELD(R, height), CODEGEN_FIELD(R, x), CODEGEN_FIELD(R, y),
      CODEGEN_FIELD(R, center), CODEGEN_FIELD(R, minWidth), CODEGEN_FIELD(R, minHeight),
      CODEGEN_FIELD(R, maxWidth), CODEGEN_FIELD(R, maxHeight), CODEGEN_FIELD(R, preventOverflow),
      CODEGEN_FIELD(R, resizable), CODEGEN_FIELD(R, maximizable), CODEGEN_FIELD(R, minimizable),
      CODEGEN_FIELD(R, closable), CODEGEN_FIELD(R, fullscreen), CODEGEN_FIELD(R, maximized),
      CODEGEN_FIELD(R, visible), CODEGEN_FIELD(R, focus), CODEGEN_FIELD(R, focusable),
      CODEGEN_FIELD(R, decorations), CODEGEN_FIELD(R, shadow), CODEGEN_FIELD(R, transparent),
      CODEGEN_FIELD(R, alwaysOnTop), CODEGEN_FIELD(R, alwaysOnBottom), CODEGEN_FIELD(R, visibleOnAllWorkspaces),
      CODEGEN_FIELD(R, skipTaskbar), CODEGEN_FIELD(R, contentProtected), CODEGEN_FIELD(R, theme),
      CODEGEN_FIELD(R, backgroundColor), CODEGEN_FIELD(R, parent), CODEGEN_FIELD(R, windowClassname),
      CODEGEN_FIELD(R, dragDropEnabled), CODEGEN_FIELD(R, zoomHotkeysEnabled), CODEGEN_FIELD(R, incognito),
      CODEGEN_FIELD(R, javascriptDisabled), CODEGEN_FIELD(R, devtools), CODEGEN_FIELD(R, userAgent),
      CODEGEN_FIELD(R, proxyUrl), CODEGEN_FIELD(R, dataDirectory), CODEGEN_FIELD(R, additionalBrowserArgs),
      CODEGEN_FIELD(R, backgroundThrottling), CODEGEN_FIELD(R, useHttpsScheme),
      CODEGEN_FIELD(R, browserExtensionsEnabled), CODEGEN_FIELD(R, titleBarStyle), CODEGEN_FIELD(R, windowEffects),
      CODEGEN_FIELD(R, tabbingIdentifier), CODEGEN_FIELD(R, dataStoreIdentifier), CODEGEN_FIELD(R, activityName),
      CODEGEN_FIELD(R, sceneIdentifier), CODEGEN_FIELD(R, hiddenTitle), CODEGEN_FIELD(R, acceptFirstMouse),
      CODEGEN_FIELD(R, disableInputAccessoryView), CODEGEN_FIELD(R, allowLinkPreview),
      CODEGEN_FIELD(R, autofillEnabled), CODEGEN_FIELD(R, scrollBarStyle)};
};

template <>
struct Reflect<shell::FileAccessProtocol> {
  using R = shell::FileAccessProtocol;
  static constexpr const char* cppType = "shell::FileAccessProtocol";
  static constexpr auto fields = std::tuple{CODEGEN_FIELD(R, enabled), CODEGEN_FIELD(R, scope)};
};

// Only direct members are listed. The names enabled and scope belong to the FileAccessProtocol
// list above, while this one has the single entry fileAccessProtocol.
template <>
struct Reflect<shell::SecuritySettings> {
  using R = shell::SecuritySettings;
  static constexpr const char* cppType = "shell::SecuritySettings";
  // The general policy and the development policy are two separate entries; nothing in this list
  // makes one stand in for the other.
  static constexpr auto fields = std::tuple{
      CODEGEN_FIELD(R, contentSecurityPolicy), CODEGEN_FIELD(R, devContentSecurityPolicy),
      CODEGEN_FIELD(R, freezeObjectPrototype), CODEGEN_FIELD(R, disableCspRewrite),
      CODEGEN_FIELD(R, fileAccessProtocol), CODEGEN_FIELD(R, bridgePattern), CODEGEN_FIELD(R, capabilities),
      CODEGEN_FIELD(R, responseHeaders)};
};

// The entry texts are the member names as spelled, so the first is iconPath, not a shortened icon
// or path.
template <>
struct Reflect<shell::TrayIconSettings> {
  using R = shell::TrayIconSettings;
  static constexpr const char* cppType = "shell::TrayIconSettings";
  static constexpr auto fields = std::tuple{CODEGEN_FIELD(R, iconPath), CODEGEN_FIELD(R, tooltip)};
};

template <>
struct Reflect<shell::BuildSettings> {
  using R = shell::BuildSettings;
  static constexpr const char* cppType = "shell::BuildSettings";
  // These entries only name the members. Nothing here runs the commands or checks the folders and
  // the URL.
  static constexpr auto fields = std::tuple{
      CODEGEN_FIELD(R, pageFolder), CODEGEN_FIELD(R, devServerUrl), CODEGEN_FIELD(R, preDevCommand),
      CODEGEN_FIELD(R, preBuildCommand), CODEGEN_FIELD(R, prePackageCommand), CODEGEN_FIELD(R, buildDriver),
      CODEGEN_FIELD(R, buildFeatures), CODEGEN_FIELD(R, stripUnusedCommands), CODEGEN_FIELD(R, extraWatchFolders)};
};

// The names depends and files recur in the RPM list, and files in the AppImage list as well. They
// do not clash, because every list sits in its own specialization.
template <>
struct Reflect<shell::DebianPackageSettings> {
  using R = shell::DebianPackageSettings;
  static constexpr const char* cppType = "shell::DebianPackageSettings";
  static constexpr auto fields = std::tuple{
      CODEGEN_FIELD(R, depends), CODEGEN_FIELD(R, files), CODEGEN_FIELD(R, preInstallScript),
      CODEGEN_FIELD(R, postInstallScript), CODEGEN_FIELD(R, preRemoveScript), CODEGEN_FIELD(R, postRemoveScript)};
};

template <>
struct Reflect<shell::RpmPackageSettings> {
  using R = shell::RpmPackageSettings;
  static constexpr const char* cppType = "shell::RpmPackageSettings";
  // Unlike the Debian list, this one has release and epoch and no install or remove scripts.
  static constexpr auto fields = std::tuple{CODEGEN_FIELD(R, depends), CODEGEN_FIELD(R, files),
                                            CODEGEN_FIELD(R, release), CODEGEN_FIELD(R, epoch)};
};

template <>
struct Reflect<shell::AppImageSettings> {
  using R = shell::AppImageSettings;
  static constexpr const char* cppType = "shell::AppImageSettings";
  static constexpr auto fields = std::tuple{CODEGEN_FIELD(R, bundleMediaFramework), CODEGEN_FIELD(R, files)};
};

// Settings for the remaining systems form one flat record, so the platform is part of the member
// name, as in macSigningIdentity and windowsTimestampUrl, instead of a nested level.
template <>
struct Reflect<shell::OtherSystemPackageSettings> {
  using R = shell::OtherSystemPackageSettings;
  static constexpr const char* cppType = "shell::OtherSystemPackageSettings";
  static constexpr auto fields = std::tuple{
      CODEGEN_FIELD(R, macMinimumSystemVersion), CODEGEN_FIELD(R, macSigningIdentity),
      CODEGEN_FIELD(R, windowsCertificateThumbprint), CODEGEN_FIELD(R, windowsTimestampUrl)};
};

template <>
struct Reflect<shell::PackagingSettings> {
  using R = shell::PackagingSettings;
  static constexpr const char* cppType = "shell::PackagingSettings";
  // The text of an entry follows the member, not the type behind it: the Debian settings appear as
  // deb, and the AppImage ones as appImage.
  static constexpr auto fields = std::tuple{
      CODEGEN_FIELD(R, packagingEnabled), CODEGEN_FIELD(R, packageFormats), CODEGEN_FIELD(R, iconFiles),
      CODEGEN_FIELD(R, publisher), CODEGEN_FIELD(R, homepage), CODEGEN_FIELD(R, copyright),
      CODEGEN_FIELD(R, license), CODEGEN_FIELD(R, licenseFile), CODEGEN_FIELD(R, category),
      CODEGEN_FIELD(R, shortDescription), CODEGEN_FIELD(R, longDescription), CODEGEN_FIELD(R, resources),
      CODEGEN_FIELD(R, fileAssociations), CODEGEN_FIELD(R, externalBinaries), CODEGEN_FIELD(R, deb),
      CODEGEN_FIELD(R, rpm), CODEGEN_FIELD(R, appImage), CODEGEN_FIELD(R, otherSystems)};
};

// The outermost record, placed after the lists of its parts. Names can be followed downwards from
// here, each step taken from a list of its own: packaging, then deb, then preInstallScript.
template <>
struct Reflect<shell::AgentConfiguration> {
  using R = shell::AgentConfiguration;
  static constexpr const char* cppType = "shell::AgentConfiguration";
  // These are the top-level names. A new section needs an entry here and, if it is a record of its
  // own, a Reflect specialization above.
  static constexpr auto fields = std::tuple{
      CODEGEN_FIELD(R, productName), CODEGEN_FIELD(R, version), CODEGEN_FIELD(R, identifier),
      CODEGEN_FIELD(R, executableName), CODEGEN_FIELD(R, windows), CODEGEN_FIELD(R, security),
      CODEGEN_FIELD(R, globalPageApi), CODEGEN_FIELD(R, macPrivateApi), CODEGEN_FIELD(R, gtkApplicationId),
      CODEGEN_FIELD(R, trayIcon), CODEGEN_FIELD(R, build), CODEGEN_FIELD(R, packaging),
      CODEGEN_FIELD(R, pluginSettings)};
};

#undef CODEGEN_FIELD

}  // namespace codegen
