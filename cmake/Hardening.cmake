# The usual hardening of a Linux program, for every target of the tree:
# stack protector, fortified libc calls, stack-clash probes, control-flow
# protection, a position-independent executable with full RELRO (the
# relocations are read-only once resolved, all of them at start) and a
# non-executable stack.
#
# The compile switches are recorded in the program (.GCC.command.line), so
# that a test can read from the built file what it was built with. What GCC
# records names no folder, but a compiler cache that sees
# -frecord-gcc-switches on a command line hashes the line whole, source
# folder included, and serves nothing to another clone of the project; GCC
# is told through a specs file instead (cmake/record-switches.specs).
include(CheckCXXCompilerFlag)

function(pellora_harden_all_targets)
  # Position-independent code for the executable, but not the -fPIC of a
  # shared library: the static libraries link into the program only, and
  # -fPIC would make the compiler assume their functions can be interposed.
  add_compile_options(-fPIE)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")

  # Level 3 also checks sizes the compiler only knows at run time; GCC 12
  # offers it, older compilers and clang 14 stop at 2.
  set(fortify 2)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    set(fortify 3)
  endif()
  # Fortified calls only exist with the optimiser on; a Debug tree builds without.
  add_compile_options(
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify}>"
    -fstack-protector-strong -fstack-clash-protection)
  check_cxx_compiler_flag(-fcf-protection PELLORA_HAS_CF_PROTECTION)
  if(PELLORA_HAS_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The cache knows a specs file by its size and modification time: the
    # copy the build uses has a fixed time, the same in every clone.
    set(specs "${CMAKE_BINARY_DIR}/record-switches.specs")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/record-switches.specs" "${specs}" COPYONLY)
    execute_process(COMMAND touch --no-create --date=@0 "${specs}" COMMAND_ERROR_IS_FATAL ANY)
    set(record "-specs=${specs}")
    add_compile_options("$<$<COMPILE_LANG_AND_ID:CXX,GNU>:${record}>" "$<$<COMPILE_LANG_AND_ID:C,GNU>:${record}>")
  else()
    check_cxx_compiler_flag(-frecord-gcc-switches PELLORA_HAS_RECORD_SWITCHES)
    if(PELLORA_HAS_RECORD_SWITCHES)
      add_compile_options(-frecord-gcc-switches)
    endif()
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
endfunction()
