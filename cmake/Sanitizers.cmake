# AddressSanitizer with UndefinedBehaviorSanitizer for every target of the
# tree (scripts/check builds one such tree and runs the unit tests and the
# bridge and page end-to-end files in it). Undefined behaviour stops the
# program, so that a test fails instead of a report scrolling by.
option(PELLORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

function(pellora_sanitize_all_targets)
  set(flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # -O1 keeps the reports' stacks readable and the build quick.
  add_compile_options(${flags} -O1 -g1)
  add_link_options(${flags})
endfunction()
