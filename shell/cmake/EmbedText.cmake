# embed_text(<output.cpp> <function> <input>...):
# writes a C++ source defining `std::string_view <function>()` that returns
# the concatenated inputs as one static text. The inputs are regenerated into
# the output whenever one of them changes.
function(embed_text output function)
  set(inputs ${ARGN})
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -DOUTPUT=${output} -DFUNCTION=${function} "-DINPUTS=${inputs}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedTextScript.cmake"
    DEPENDS ${inputs} "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedTextScript.cmake"
    COMMENT "Embedding ${function}"
    VERBATIM)
endfunction()
