# The binding generator's tests: its golden schema gives exactly the committed expected output,
# the committed bindings under src/wagemill/ are what schemas/ gives today, both are
# clang-format clean, the golden output compiles, and the generator's own unit tests.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The generator lays out its C++ with clang-format 14; another version would lay it out otherwise.
find_program(WAGEMILL_CLANG_FORMAT NAMES clang-format-14 clang-format)
set(wagemill_have_clang_format FALSE)
if(WAGEMILL_CLANG_FORMAT)
  execute_process(COMMAND ${WAGEMILL_CLANG_FORMAT} --version
                  OUTPUT_VARIABLE clang_format_version ERROR_QUIET)
  string(REGEX REPLACE "\n.*" "" clang_format_version "${clang_format_version}")
  if(clang_format_version MATCHES "version 14\\.")
    set(wagemill_have_clang_format TRUE)
  else()
    message(STATUS "${WAGEMILL_CLANG_FORMAT} reports '${clang_format_version}', not version 14: "
                   "the tests of the generator's output are not added")
  endif()
else()
  message(STATUS "neither clang-format-14 nor clang-format found: "
                 "the tests of the generator's output are not added")
endif()

function(wagemill_generator_test name out expected)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE}
            -DGENERATOR=${PROJECT_SOURCE_DIR}/tools/wagemill_gen.py -DOUT=${out}
            -DEXPECTED=${expected} -DSOURCE=${PROJECT_SOURCE_DIR}
            -DCLANG_FORMAT=${WAGEMILL_CLANG_FORMAT} ${ARGN}
            -P ${PROJECT_SOURCE_DIR}/tools/check_generated.cmake)
endfunction()

# One ctest test per class of the generator's unit tests.
function(wagemill_generator_unit_test name)
  add_test(NAME WagemillGen.${name}
    COMMAND ${Python3_EXECUTABLE} -B -m unittest -v wagemill_gen_test.${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tools)
  set_tests_properties(WagemillGen.${name} PROPERTIES
    ENVIRONMENT "WAGEMILL_CLANG_FORMAT=${WAGEMILL_CLANG_FORMAT}")
endfunction()

wagemill_generator_unit_test(RefusalTest)
wagemill_generator_unit_test(TableTest)
wagemill_generator_unit_test(FormatterLookupTest)

if(wagemill_have_clang_format)
  wagemill_generator_test(WagemillGen.GoldenSchemaGivesTheExpectedOutput
    ${PROJECT_BINARY_DIR}/generated/golden ${PROJECT_SOURCE_DIR}/tools/testdata/wagemill
    -DSCHEMA=${PROJECT_SOURCE_DIR}/tools/testdata/golden.xsd)
  wagemill_generator_test(WagemillGen.CommittedBindingsMatchTheSchemas
    ${PROJECT_BINARY_DIR}/generated/schemas ${PROJECT_SOURCE_DIR}/src/wagemill)
  wagemill_generator_unit_test(LongNameTest)
endif()

# The golden output is C++ too: it must compile against the library's headers.
file(GLOB golden_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tools/testdata/wagemill/golden/*.cpp)
add_library(wagemill_gen_golden OBJECT ${golden_sources})
target_include_directories(wagemill_gen_golden PRIVATE ${PROJECT_SOURCE_DIR}/tools/testdata)
target_link_libraries(wagemill_gen_golden PRIVATE Wagemill::wagemill)

# The schemas against the vocabularies' published tables, transcribed independently under
# tests/testdata/vocabulary/.
add_test(NAME WagemillGen.VocabularyTablesMatchTheSchemas
  COMMAND ${Python3_EXECUTABLE} -B -m unittest -v vocabulary_tables_test
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tools)
