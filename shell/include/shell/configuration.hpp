// The application's configuration record: every setting the shell needs to
// create the application's windows and web views, fixed at build time.
//
// These are plain aggregates. The build step fills them from the
// application's configuration file and emits them as constant initialisers;
// the running program never parses a text form of them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell {

enum class Theme { Light, Dark };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class BridgePattern { Brownfield, Isolation };

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
};

// A margin the window keeps from the monitor's edges when it would overflow.
struct PreventOverflowMargin {
  double width = 0;
  double height = 0;
};

// One window the shell may create; lengths are logical pixels.
struct WindowSettings {
  std::string label;
  bool create = true;
  std::string url;  // a page of the asset table, relative to the page origin
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<PreventOverflowMargin> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool alwaysOnTop = false;
  bool alwaysOnBottom = false;
  bool visibleOnAllWorkspaces = false;
  bool skipTaskbar = false;
  bool contentProtected = false;
  std::optional<Theme> theme;  // unset: follow the desktop's colour scheme
  std::optional<Rgba> backgroundColor;
  std::optional<std::string> parent;
  std::optional<std::string> windowClassname;
  bool dragDropEnabled = true;
  bool zoomHotkeysEnabled = false;
  bool incognito = false;
  bool javascriptDisabled = false;
  std::optional<bool> devtools;  // unset: on in debug builds, off in release builds
  std::optional<std::string> userAgent;
  std::optional<std::string> proxyUrl;
  std::optional<std::string> dataDirectory;
  std::optional<std::string> additionalBrowserArgs;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool useHttpsScheme = false;
  bool browserExtensionsEnabled = false;
  // Read only by other desktop and mobile systems; kept so that the record
  // is complete wherever the application is built.
  TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
  std::vector<std::string> windowEffects;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> dataStoreIdentifier;
  std::optional<std::string> activityName;
  std::optional<std::string> sceneIdentifier;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  bool disableInputAccessoryView = false;
  bool allowLinkPreview = true;
  bool autofillEnabled = true;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
};

struct FileAccessProtocol {
  bool enabled = false;
  std::vector<std::string> scope;
};

struct SecuritySettings {
  std::optional<std::string> contentSecurityPolicy;
  std::optional<std::string> devContentSecurityPolicy;
  bool freezeObjectPrototype = false;
  bool disableCspRewrite = false;
  FileAccessProtocol fileAccessProtocol;
  BridgePattern bridgePattern = BridgePattern::Brownfield;
  std::vector<std::string> capabilities;  // inline capabilities
  std::optional<std::map<std::string, std::string>> responseHeaders;
};

struct TrayIconSettings {
  std::string iconPath;
  std::optional<std::string> tooltip;
};

// Inputs of the build tooling; the running program does not read them.
struct BuildSettings {
  std::string pageFolder;
  std::optional<std::string> devServerUrl;  // normalised: always ends in "/"
  std::optional<std::string> preDevCommand;
  std::optional<std::string> preBuildCommand;
  std::optional<std::string> prePackageCommand;
  std::optional<std::string> buildDriver;
  std::optional<std::vector<std::string>> buildFeatures;
  bool stripUnusedCommands = false;
  std::vector<std::string> extraWatchFolders;
};

struct DebianPackageSettings {
  std::vector<std::string> depends;
  std::map<std::string, std::string> files;
  std::optional<std::string> preInstallScript;
  std::optional<std::string> postInstallScript;
  std::optional<std::string> preRemoveScript;
  std::optional<std::string> postRemoveScript;
};

struct RpmPackageSettings {
  std::vector<std::string> depends;
  std::map<std::string, std::string> files;
  std::string release = "1";
  std::uint32_t epoch = 0;
};

struct AppImageSettings {
  bool bundleMediaFramework = false;
  std::map<std::string, std::string> files;
};

// Package settings that only other operating systems read.
struct OtherSystemPackageSettings {
  std::optional<std::string> macMinimumSystemVersion;
  std::optional<std::string> macSigningIdentity;
  std::optional<std::string> windowsCertificateThumbprint;
  std::optional<std::string> windowsTimestampUrl;
};

// Inputs of the packaging tooling; the running program does not read them.
struct PackagingSettings {
  bool packagingEnabled = true;
  std::vector<std::string> packageFormats;  // empty: every format the tooling offers
  std::vector<std::string> iconFiles;
  std::optional<std::string> publisher;
  std::optional<std::string> homepage;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> licenseFile;
  std::optional<std::string> category;
  std::optional<std::string> shortDescription;
  std::optional<std::string> longDescription;
  std::vector<std::string> resources;
  std::vector<std::string> fileAssociations;
  std::vector<std::string> externalBinaries;
  DebianPackageSettings deb;
  RpmPackageSettings rpm;
  AppImageSettings appImage;
  OtherSystemPackageSettings otherSystems;
};

struct AgentConfiguration {
  std::optional<std::string> productName;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> executableName;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  bool globalPageApi = false;
  bool macPrivateApi = false;
  // Make the windows those of a GTK application object registered with the
  // desktop under `identifier`. Running once per session, for which the
  // shell claims `identifier` on the session bus, does not depend on it.
  bool gtkApplicationId = false;
  std::optional<TrayIconSettings> trayIcon;
  BuildSettings build;
  PackagingSettings packaging;
  std::map<std::string, std::string> pluginSettings;  // plugin name to its settings as JSON text
};

}  // namespace shell
