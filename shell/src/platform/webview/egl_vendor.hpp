// WebKitGTK opens an EGL display in the program and in its web process even
// when pages are drawn by the CPU, and so loads the system's GPU driver
// (Mesa's, with libLLVM for its software rasteriser) in both: a tenth of a
// second of start-up and several MiB of memory each, for a display that
// never draws. The shell ships an EGL vendor for libglvnd that initialises
// and offers nothing (shell/src/egl_vendor/), and has glvnd load it in
// place of the system's vendors while pages are drawn by the CPU.
#pragma once

#include <optional>
#include <string>

#include "shell/result.hpp"

namespace shell::webview {

// glvnd's variables: the vendor files to load, and the folders to find
// vendor files in. Either, when the user set it, is the user's choice.
inline constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
inline constexpr const char* kEglVendorFolders = "__EGL_VENDOR_LIBRARY_DIRS";

// GDK's GL switch: "disable" keeps GTK from GL altogether.
inline constexpr const char* kToolkitGl = "GDK_GL";

// Whether the shell's vendor is chosen: pages are drawn by the CPU, and the
// user named neither vendor files nor vendor folders of their own.
bool choosesShellEglVendor(bool pagesDrawnByGpu, bool userNamedFiles, bool userNamedFolders);

// Names the shell's vendor file in kEglVendorFiles for this process and
// the helpers WebKit starts, when choosesShellEglVendor says so, and turns
// GDK's GL off unless the user set kToolkitGl; a program launched for the
// user gets the user's environment back. Runs before GTK
// and WebKit start. The failure names the vendor file that is missing.
Result<void> chooseEglVendor();

// The folder of the shell's vendor when chooseEglVendor chose it (the web
// process must see it in its sandbox), else nothing.
const std::optional<std::string>& chosenEglVendorFolder();

}  // namespace shell::webview
