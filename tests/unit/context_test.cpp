// The agent's compiled-in application context.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "assets/asset_resolver.hpp"
#include "generated_context.hpp"
#include "source_paths.hpp"

namespace {

class AgentContext : public testing::Test {
 protected:
  shell::ApplicationContext context = pellora::buildApplicationContext();
  const shell::AgentConfiguration& config = context.configuration;
};

TEST_F(AgentContext, Identity) {
  EXPECT_EQ(config.productName, "Pellora Bastor");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.identifier, "com.pellora.bastor");
  EXPECT_EQ(config.executableName, std::nullopt);
}

TEST_F(AgentContext, OneMainWindowWithEveryKey) {
  ASSERT_EQ(config.windows.size(), 1u);
  const shell::WindowSettings& w = config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Pellora Bastor");
  EXPECT_EQ(w.width, 420.0);
  EXPECT_EQ(w.height, 600.0);
  EXPECT_FALSE(w.x || w.y || w.minWidth || w.minHeight || w.maxWidth || w.maxHeight || w.preventOverflow);
  const std::pair<const char*, bool> flags[] = {
      {"center", w.center == false},         {"resizable", w.resizable},
      {"maximizable", w.maximizable},        {"minimizable", w.minimizable},
      {"closable", w.closable},              {"fullscreen", !w.fullscreen},
      {"maximized", !w.maximized},           {"visible", w.visible},
      {"focus", w.focus},                    {"focusable", w.focusable},
      {"decorations", w.decorations},        {"shadow", w.shadow},
      {"transparent", !w.transparent},       {"alwaysOnTop", !w.alwaysOnTop},
      {"alwaysOnBottom", !w.alwaysOnBottom}, {"visibleOnAllWorkspaces", !w.visibleOnAllWorkspaces},
      {"skipTaskbar", !w.skipTaskbar},       {"contentProtected", !w.contentProtected},
      {"dragDropEnabled", w.dragDropEnabled}, {"zoomHotkeysEnabled", !w.zoomHotkeysEnabled},
      {"incognito", !w.incognito},           {"javascriptDisabled", !w.javascriptDisabled},
      {"useHttpsScheme", !w.useHttpsScheme}, {"browserExtensionsEnabled", !w.browserExtensionsEnabled},
      {"hiddenTitle", !w.hiddenTitle},       {"acceptFirstMouse", !w.acceptFirstMouse},
      {"allowLinkPreview", w.allowLinkPreview}, {"autofillEnabled", w.autofillEnabled},
  };
  for (const auto& [name, ok] : flags) EXPECT_TRUE(ok) << name;
  EXPECT_FALSE(w.theme || w.backgroundColor || w.parent || w.windowClassname || w.devtools || w.userAgent ||
               w.proxyUrl || w.dataDirectory || w.additionalBrowserArgs || w.backgroundThrottling);
  EXPECT_EQ(w.titleBarStyle, shell::TitleBarStyle::Visible);
  EXPECT_EQ(w.scrollBarStyle, shell::ScrollBarStyle::Default);
  EXPECT_TRUE(w.windowEffects.empty());
  EXPECT_FALSE(w.tabbingIdentifier || w.dataStoreIdentifier || w.activityName || w.sceneIdentifier);
}

TEST_F(AgentContext, SecurityAndSwitches) {
  const shell::SecuritySettings& s = config.security;
  EXPECT_FALSE(s.contentSecurityPolicy || s.devContentSecurityPolicy || s.responseHeaders);
  EXPECT_FALSE(s.freezeObjectPrototype);
  EXPECT_FALSE(s.disableCspRewrite);
  EXPECT_FALSE(s.fileAccessProtocol.enabled);
  EXPECT_TRUE(s.fileAccessProtocol.scope.empty());
  EXPECT_EQ(s.bridgePattern, shell::BridgePattern::Brownfield);
  EXPECT_TRUE(s.capabilities.empty());
  EXPECT_TRUE(config.globalPageApi);
  EXPECT_FALSE(config.macPrivateApi);
  EXPECT_FALSE(config.gtkApplicationId);
  EXPECT_FALSE(config.trayIcon);
  EXPECT_TRUE(config.pluginSettings.empty());
}

TEST_F(AgentContext, BuildAndPackagingInputs) {
  EXPECT_EQ(config.build.pageFolder, "../dist");
  EXPECT_EQ(config.build.devServerUrl, "http://localhost:1420/");  // stored normalised
  EXPECT_FALSE(config.build.preDevCommand || config.build.preBuildCommand || config.build.prePackageCommand ||
               config.build.buildDriver || config.build.buildFeatures);
  EXPECT_FALSE(config.build.stripUnusedCommands);
  EXPECT_TRUE(config.build.extraWatchFolders.empty());
  const shell::PackagingSettings& p = config.packaging;
  EXPECT_TRUE(p.packagingEnabled);
  EXPECT_TRUE(p.packageFormats.empty());
  EXPECT_EQ(p.iconFiles, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                   "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(p.publisher || p.homepage || p.copyright || p.license || p.licenseFile || p.category ||
               p.shortDescription || p.longDescription);
  EXPECT_TRUE(p.resources.empty() && p.fileAssociations.empty() && p.externalBinaries.empty());
  EXPECT_TRUE(p.deb.depends.empty() && p.deb.files.empty() && !p.deb.postInstallScript);
  EXPECT_FALSE(p.appImage.bundleMediaFramework);
}

TEST_F(AgentContext, PackageDetails) {
  const shell::PackageDetails& d = context.packageDetails;
  EXPECT_EQ(d.name, "Pellora Bastor");
  EXPECT_EQ(d.version, (shell::SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_EQ(d.authors, "");
  EXPECT_EQ(d.description, "Pellora Bastor endpoint agent");
  EXPECT_EQ(d.packageName, "pellora-bastor");
}

TEST_F(AgentContext, DefaultWindowIconIsThePixelsOfTheFirstPng) {
  EXPECT_FALSE(context.appIcon);
  const shell::Icon& icon = context.defaultWindowIcon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << "pixel " << i / 4;

  GdkPixbuf* png = gdk_pixbuf_new_from_file(source_paths::kIconPng, nullptr);
  ASSERT_NE(png, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(png), 4);
  for (int y = 0; y < 32; ++y) {
    const guint8* row = gdk_pixbuf_read_pixels(png) + y * gdk_pixbuf_get_rowstride(png);
    ASSERT_EQ(std::memcmp(row, icon.rgba.data() + y * 128, 128), 0) << "row " << y;
  }
  g_object_unref(png);
}

TEST_F(AgentContext, StaticDataIsReferredToNotCopied) {
  auto again = pellora::buildApplicationContext();
  EXPECT_EQ(again.defaultWindowIcon.rgba.data(), context.defaultWindowIcon.rgba.data());
  ASSERT_EQ(context.pageApiScripts.size(), 1u);
  EXPECT_EQ(again.pageApiScripts[0].data(), context.pageApiScripts[0].data());
  EXPECT_NE(context.pageApiScripts[0].find("__SHELL__"), std::string_view::npos);
}

}  // namespace

// The document the program ships: what the user sees before its script runs
// (and keeps seeing if the script cannot run).
TEST_F(AgentContext, TheShippedDocumentStartsLoadingTheOrganization) {
  const auto bytes = shell::assets::lookup(context.assets, "/index.html");
  ASSERT_TRUE(bytes.has_value());
  const std::string page(bytes->begin(), bytes->end());
  for (const char* part : {"<title>Pellora Bastor</title>", "<h1>Pellora<span>Bastor</span></h1>",
                           "<p id=\"org-id\">Loading organization\u2026</p>", "<p id=\"status\">Agent idle.</p>",
                           "<script type=\"module\" src=\"main.js\"></script>"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
}
