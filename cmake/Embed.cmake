# quenda_embed(OUT_VAR NAME FILE...): generates a source that holds every FILE as bytes and answers
# quenda::embedded::<NAME>(relative name) with its contents, so the program needs no data folder at run time.
function(quenda_embed out name)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/embed_${name}.cpp)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/embed_${name}.list)
  string(REPLACE ";" "\n" files_text "${ARGN}")
  file(WRITE ${list_file} "${files_text}")
  add_custom_command(
    OUTPUT ${gen}
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DLIST=${list_file} -DOUT=${gen} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedRun.cmake
    DEPENDS ${ARGN} ${list_file} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedRun.cmake
    VERBATIM)
  set(${out} ${gen} PARENT_SCOPE)
endfunction()
