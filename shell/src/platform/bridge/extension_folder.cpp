/*
 * Locates files that ship with the program from the running executable's own path: candidate
 * folders are built from its directory and tried in order, and a failure names the single path
 * that fits the program's layout.
 */
#include "bridge/extension_folder.hpp"

#include <glib.h>

namespace shell::bridge {

// The failure text in findInExtensionFolder picks from this list by index, so the order must stay:
// beside first, installed second.
std::vector<std::string> extensionFolders(const std::string& programFolder) {
  g_autofree char* beside = g_build_filename(programFolder.c_str(), "web-extensions", nullptr);
  g_autofree char* installed = g_build_filename(programFolder.c_str(), SHELL_INSTALLED_WEB_EXTENSIONS, nullptr);
  // Folds any `..` by text alone, so the folder need not exist.
  g_autofree char* canonical = g_canonicalize_filename(installed, nullptr);
  return {beside, canonical};
}

Result<std::string> findInExtensionFolder(const std::string& file, const std::string& what) {
  g_autofree char* program = g_file_read_link("/proc/self/exe", nullptr);
  if (program == nullptr) return failure(what + " cannot be found: the program's path is unknown");
  g_autofree char* programFolder = g_path_get_dirname(program);
  const auto folders = extensionFolders(programFolder);
  for (const auto& folder : folders) {
    g_autofree char* path = g_build_filename(folder.c_str(), file.c_str(), nullptr);
    if (g_file_test(path, G_FILE_TEST_IS_REGULAR)) return std::string(path);
  }
  // An installed program looks in its library folder; a build tree beside itself.
  const bool installed = g_str_has_suffix(programFolder, "/bin");
  // A program in /usr/bin gets entry 1, one in /work/build entry 0.
  g_autofree char* expected = g_build_filename(folders[installed ? 1 : 0].c_str(), file.c_str(), nullptr);
  return failure(what + " is missing: " + expected);
}

Result<std::string> findExtensionFolder() {
  Result<std::string> file = findInExtensionFolder(kExtensionFile, "the bridge's web process extension");
  if (!file) return file;
  // WebKit is given a directory, so the file name is cut off again.
  g_autofree char* folder = g_path_get_dirname(file->c_str());
  return std::string(folder);
}

}  // namespace shell::bridge
