# The vocabularies the library is built with. schemas/vocabularies.cmake names their schemas in
# order; src/wagemill/vocabularies.cmake, which tools/wagemill_gen.py writes from it, gives each
# one's name (WAGEMILL_VOCABULARIES) and folder (WAGEMILL_VOCABULARY_FOLDERS), in that order.
# The build iterates these lists and names no vocabulary itself.
include(${PROJECT_SOURCE_DIR}/schemas/vocabularies.cmake)
include(${PROJECT_SOURCE_DIR}/src/wagemill/vocabularies.cmake)
if(NOT "${WAGEMILL_VOCABULARY_SCHEMAS}" STREQUAL "${WAGEMILL_VOCABULARIES_FROM}")
  list(JOIN WAGEMILL_VOCABULARY_SCHEMAS " " named)
  list(JOIN WAGEMILL_VOCABULARIES_FROM " " made_from)
  message(FATAL_ERROR "schemas/vocabularies.cmake names ${named}, but the generated code was "
                      "made from ${made_from}: run python3 tools/wagemill_gen.py")
endif()

# wagemill_embed_schema(<target> <name> <xsd>): <name>SchemaText() in <target>, the text of the
# schema as it is at build time, for the checker (check/internal/schemas.h). The rule belongs to
# the calling folder, so <target> must be made there, or depend on a target made there.
function(wagemill_embed_schema target name xsd)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_schema.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${xsd})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${xsd} -DSHOWN=${rel} -DOUTPUT=${out} -DNAME=${name}SchemaText
            -P ${PROJECT_SOURCE_DIR}/src/wagemill/check/embed_schema.cmake
    DEPENDS ${xsd} ${PROJECT_SOURCE_DIR}/src/wagemill/check/embed_schema.cmake
    COMMENT "Embedding ${rel}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
