# teskar_embed(<target> <symbol> <file>): compiles <file>'s bytes into
# <target> as teskar::embedded::<symbol> (plus <symbol>Size), regenerated
# whenever the file changes.
set(TESKAR_EMBED_SCRIPT ${PROJECT_SOURCE_DIR}/teskar/resources/embed_file.cmake)
function(teskar_embed target symbol file)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${TESKAR_EMBED_SCRIPT}
    DEPENDS ${file} ${TESKAR_EMBED_SCRIPT}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
