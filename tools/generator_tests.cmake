# The binding generator's tests: its golden schema gives exactly the committed expected output,
# the committed bindings under src/wagemill/ are what schemas/ gives today, both are
# clang-format clean, the golden output compiles, and the generator's own unit tests.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The generator lays out its C++ with clang-format 14; another version would lay it out otherwise.
# WAGEMILL_CLANG_FORMAT names it; else clang-format-14 is looked for by name first, then a plain
# clang-format that reports version 14 (Debian 13's clang-format is 19). Without it the tests of
# the generator's output are left out, except in the strict build (WAGEMILL_WERROR, as CI builds),
# where stale committed code must not pass unseen.
function(wagemill_clang_format_version exe out)
  execute_process(COMMAND ${exe} --version OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE rc)
  string(REGEX REPLACE "\n.*" "" text "${text}")
  if(NOT rc EQUAL 0)
    set(text "")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(WAGEMILL_CLANG_FORMAT "" CACHE FILEPATH "clang-format 14 for the generator (empty: looked up)")
set(wagemill_have_clang_format FALSE)
set(wagemill_clang_format_seen "")
if(WAGEMILL_CLANG_FORMAT)
  set(wagemill_clang_format_candidates ${WAGEMILL_CLANG_FORMAT})
else()
  set(wagemill_clang_format_candidates "")
  foreach(name clang-format-14 clang-format)
    find_program(wagemill_candidate NAMES ${name} NO_CACHE)
    if(wagemill_candidate)
      list(APPEND wagemill_clang_format_candidates ${wagemill_candidate})
    endif()
  endforeach()
endif()
foreach(candidate ${wagemill_clang_format_candidates})
  wagemill_clang_format_version(${candidate} version)
  if(version MATCHES "version 14\\.")
    set(wagemill_have_clang_format TRUE)
    set(WAGEMILL_CLANG_FORMAT_EXE ${candidate})
    break()
  endif()
  list(APPEND wagemill_clang_format_seen "${candidate} ('${version}')")
endforeach()
if(NOT wagemill_have_clang_format)
  if(wagemill_clang_format_seen)
    list(JOIN wagemill_clang_format_seen ", " seen)
    set(seen "found only ${seen}")
  else()
    set(seen "found neither clang-format-14 nor clang-format")
  endif()
  string(CONCAT text "clang-format 14 is needed to check the generated code (tools/setup.sh "
                "installs clang-format-14, -DWAGEMILL_CLANG_FORMAT=... names one): ${seen}")
  if(WAGEMILL_WERROR)
    message(FATAL_ERROR ${text})
  endif()
  message(STATUS "${text}; the tests of the generator's output are not added")
endif()

function(wagemill_generator_test name out expected)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE}
            -DGENERATOR=${PROJECT_SOURCE_DIR}/tools/wagemill_gen.py -DOUT=${out}
            -DEXPECTED=${expected} -DSOURCE=${PROJECT_SOURCE_DIR}
            -DCLANG_FORMAT=${WAGEMILL_CLANG_FORMAT_EXE} ${ARGN}
            -P ${PROJECT_SOURCE_DIR}/tools/check_generated.cmake)
endfunction()

# One ctest test per class of the generator's unit tests.
function(wagemill_generator_unit_test name)
  add_test(NAME WagemillGen.${name}
    COMMAND ${Python3_EXECUTABLE} -B -m unittest -v wagemill_gen_test.${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tools)
  set_tests_properties(WagemillGen.${name} PROPERTIES
    ENVIRONMENT "WAGEMILL_CLANG_FORMAT=${WAGEMILL_CLANG_FORMAT_EXE}")
endfunction()

wagemill_generator_unit_test(RefusalTest)
wagemill_generator_unit_test(TableTest)
wagemill_generator_unit_test(SchemaTableTest)
wagemill_generator_unit_test(DescriptorTest)
wagemill_generator_unit_test(ListTest)
wagemill_generator_unit_test(ConstructorAndOrderTest)
wagemill_generator_unit_test(FormatterLookupTest)
wagemill_generator_unit_test(ReferenceCommentTest)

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
# What every generated restricted type does, tested on the golden schema's.
if(TARGET GTest::gtest_main)
  add_executable(golden_tests ${PROJECT_SOURCE_DIR}/tools/testdata/golden_test.cpp
                              $<TARGET_OBJECTS:wagemill_gen_golden>)
  target_include_directories(golden_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools/testdata
                                                  ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(golden_tests PRIVATE Wagemill::wagemill GTest::gtest GTest::gtest_main)
  gtest_discover_tests(golden_tests DISCOVERY_MODE PRE_TEST)
endif()

# The checker built for the library's vocabularies and the golden one after them
# (tools/testdata/golden_vocabularies.def), from the golden output and schema alone: every
# source of check/ again, the golden schema embedded; the rest of the library comes from the
# internal archive, whose check/ objects the program's own replace.
if(TARGET GTest::gtest_main)
  file(GLOB check_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/wagemill/check/*.cpp)
  list(FILTER check_sources EXCLUDE REGEX "_test\\.cpp$")
  add_executable(golden_check_tests ${PROJECT_SOURCE_DIR}/tools/testdata/golden_check_test.cpp
                                    ${check_sources} $<TARGET_OBJECTS:wagemill_gen_golden>)
  wagemill_embed_schema(golden_check_tests Golden ${PROJECT_SOURCE_DIR}/tools/testdata/golden.xsd)
  target_compile_definitions(golden_check_tests PRIVATE
    WAGEMILL_VOCABULARY_LIST="golden_vocabularies.def"
    WAGEMILL_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/tests/testdata")
  target_include_directories(golden_check_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools/testdata
                                                        ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(golden_check_tests PRIVATE wagemill_internal GTest::gtest
                                                   GTest::gtest_main)
  gtest_discover_tests(golden_check_tests DISCOVERY_MODE PRE_TEST)
endif()

# The schemas against the vocabularies' published tables, transcribed independently under
# tests/testdata/vocabulary/.
add_test(NAME WagemillGen.VocabularyTablesMatchTheSchemas
  COMMAND ${Python3_EXECUTABLE} -B -m unittest -v vocabulary_tables_test
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tools)
