# The binding generator's tests: its golden schema gives exactly the committed expected output,
# the committed bindings under src/wagemill/ are what schemas/ gives today, both are
# clang-format clean, and the golden output compiles.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(WAGEMILL_CLANG_FORMAT NAMES clang-format)
if(NOT WAGEMILL_CLANG_FORMAT)
  message(STATUS "clang-format not found: generated code is not checked for layout")
  set(WAGEMILL_CLANG_FORMAT "")
endif()

function(wagemill_generator_test name out expected)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${Python3_EXECUTABLE}
            -DGENERATOR=${PROJECT_SOURCE_DIR}/tools/wagemill_gen.py -DOUT=${out}
            -DEXPECTED=${expected} -DSOURCE=${PROJECT_SOURCE_DIR}
            -DCLANG_FORMAT=${WAGEMILL_CLANG_FORMAT} ${ARGN}
            -P ${PROJECT_SOURCE_DIR}/tools/check_generated.cmake)
endfunction()

wagemill_generator_test(WagemillGen.GoldenSchemaGivesTheExpectedOutput
  ${PROJECT_BINARY_DIR}/generated/golden ${PROJECT_SOURCE_DIR}/tools/testdata/wagemill
  -DSCHEMA=${PROJECT_SOURCE_DIR}/tools/testdata/golden.xsd)
wagemill_generator_test(WagemillGen.CommittedBindingsMatchTheSchemas
  ${PROJECT_BINARY_DIR}/generated/schemas ${PROJECT_SOURCE_DIR}/src/wagemill)

# The golden output is C++ too: it must compile against the library's headers.
file(GLOB golden_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tools/testdata/wagemill/golden/*.cpp)
add_library(wagemill_gen_golden OBJECT ${golden_sources})
target_include_directories(wagemill_gen_golden PRIVATE ${PROJECT_SOURCE_DIR}/tools/testdata)
target_link_libraries(wagemill_gen_golden PRIVATE Wagemill::wagemill)
