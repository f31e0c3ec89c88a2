# A smaller program that maps less at start: -O2 rather than CMake's -O3 for
# Release (its unrolled and inlined copies make the code a sixth larger for
# no gain a user could see in a program that waits on WebKit), and every
# function and datum in a section of its own so that the linker drops what
# nothing calls (the libraries' unused parts, the JSON library's
# instantiations nobody uses).
function(pellora_compact_all_targets)
  string(REPLACE "-O3" "-O2" release_flags "${CMAKE_CXX_FLAGS_RELEASE}")
  set(CMAKE_CXX_FLAGS_RELEASE "${release_flags}" PARENT_SCOPE)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,--gc-sections>")
endfunction()
