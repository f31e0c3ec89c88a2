#include "bridge/extension_folder.hpp"

#include <glib.h>

namespace shell::bridge {

std::vector<std::string> extensionFolders(const std::string& programFolder) {
  g_autofree char* beside = g_build_filename(programFolder.c_str(), "web-extensions", nullptr);
  g_autofree char* installed = g_build_filename(programFolder.c_str(), SHELL_INSTALLED_WEB_EXTENSIONS, nullptr);
  g_autofree char* canonical = g_canonicalize_filename(installed, nullptr);
  return {beside, canonical};
}

Result<std::string> findExtensionFolder() {
  g_autofree char* program = g_file_read_link("/proc/self/exe", nullptr);
  if (program == nullptr) return failure("the bridge's web process extension cannot be found: the program's path is unknown");
  g_autofree char* programFolder = g_path_get_dirname(program);
  const auto folders = extensionFolders(programFolder);
  for (const auto& folder : folders) {
    g_autofree char* file = g_build_filename(folder.c_str(), kExtensionFile, nullptr);
    if (g_file_test(file, G_FILE_TEST_IS_REGULAR)) return folder;
  }
  // An installed program looks in its library folder; a build tree beside itself.
  const bool installed = g_str_has_suffix(programFolder, "/bin");
  g_autofree char* expected = g_build_filename(folders[installed ? 1 : 0].c_str(), kExtensionFile, nullptr);
  return failure(std::string("the bridge's web process extension is missing: ") + expected);
}

}  // namespace shell::bridge
