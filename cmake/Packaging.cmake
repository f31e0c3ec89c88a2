# The agent's packages: a .deb and an .rpm, made by CPack from the install
# rules of native/CMakeLists.txt (`cpack` in a release tree, or
# scripts/package). Names, version and release come from native/agent.json.

file(READ "${PROJECT_SOURCE_DIR}/native/agent.json" _packaging_config)
string(JSON _package_name GET "${_packaging_config}" package packageName)
string(JSON _product_name GET "${_packaging_config}" configuration productName)
string(JSON _rpm_release GET "${_packaging_config}" configuration packaging rpm release)

# Extra run-time dependencies the configuration names, on top of those below.
function(_pellora_extra_depends format out)
  string(JSON _count LENGTH "${_packaging_config}" configuration packaging ${format} depends)
  set(_list "")
  if(_count GREATER 0)
    math(EXPR _last "${_count} - 1")
    foreach(_i RANGE ${_last})
      string(JSON _item GET "${_packaging_config}" configuration packaging ${format} depends ${_i})
      string(APPEND _list ", ${_item}")
    endforeach()
  endif()
  set(${out} "${_list}" PARENT_SCOPE)
endfunction()

set(CPACK_GENERATOR "DEB;RPM")
set(CPACK_PACKAGE_NAME "${_package_name}")
set(CPACK_PACKAGE_VENDOR "Pellora")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "\
${_product_name} shows one small window with the organisation the agent is
configured for. Its page is compiled into the program and rendered by
WebKitGTK in WebKit's web-process sandbox.")
set(CPACK_PACKAGE_CONTACT "Pellora Bastor developers <bastor@pellora.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://pellora.com/")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")
# What each generator installs (the components of native/CMakeLists.txt) is
# chosen per generator, at packaging time.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/PackagingPerGenerator.cmake")
set(CPACK_PELLORA_BINARY_DIR "${PROJECT_BINARY_DIR}")
set(CPACK_PELLORA_PROJECT "${PROJECT_NAME}")

# Debian: the libraries' packages from dpkg-shlibdeps; WebKit starts its web
# processes through bubblewrap and xdg-dbus-proxy, which nothing links to.
_pellora_extra_depends(deb _deb_extra)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# debconf asks the administrator's choices (native/packaging/deployment/).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy, debconf (>= 0.5) | debconf-2.0${_deb_extra}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${PELLORA_DEPLOYMENT_DIR}/config;${PELLORA_DEPLOYMENT_DIR}/templates"
  "${PELLORA_DEPLOYMENT_DIR}/postinst;${PELLORA_DEPLOYMENT_DIR}/postrm")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")

# RPM: rpmbuild finds the libraries' requirements itself.
_pellora_extra_depends(rpm _rpm_extra)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE "${_rpm_release}")
set(CPACK_RPM_PACKAGE_LICENSE "LicenseRef-proprietary")
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_AUTOREQ ON)
set(CPACK_RPM_PACKAGE_REQUIRES "bubblewrap, xdg-dbus-proxy${_rpm_extra}")
# The administrator's choices, from the variables of the installation.
set(CPACK_RPM_POST_INSTALL_SCRIPT_FILE "${PELLORA_DEPLOYMENT_DIR}/rpm-post")
set(CPACK_RPM_POST_UNINSTALL_SCRIPT_FILE "${PELLORA_DEPLOYMENT_DIR}/rpm-postun")
# Directories that the system's own packages own.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/share/applications /usr/share/metainfo /usr/share/icons /usr/share/icons/hicolor
  /usr/share/icons/hicolor/32x32 /usr/share/icons/hicolor/32x32/apps
  /usr/share/icons/hicolor/128x128 /usr/share/icons/hicolor/128x128/apps
  /usr/share/icons/hicolor/256x256 /usr/share/icons/hicolor/256x256/apps
  /usr/share/icons/hicolor/scalable /usr/share/icons/hicolor/scalable/apps
  /usr/share/man /usr/share/man/man1)

include(CPack)
