# Read by cpack for each generator: the .deb takes the agent and the Debian
# files (lintian's overrides), the .rpm the agent alone.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_PELLORA_BINARY_DIR};${CPACK_PELLORA_PROJECT};agent;/"
    "${CPACK_PELLORA_BINARY_DIR};${CPACK_PELLORA_PROJECT};debian;/")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_PELLORA_BINARY_DIR};${CPACK_PELLORA_PROJECT};agent;/")
endif()
