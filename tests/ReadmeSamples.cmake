# Every ```cpp block of the README is compiled as the body of a program and run, in the README's
# order, in one scratch folder, so that the samples users copy keep working. Lines that begin with
# #include go above main(); a sample passes when it exits normally (an escaping exception fails
# it). The PayrollFormInfo sample reads the file that the example program writes.
set(readme ${PROJECT_SOURCE_DIR}/README.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme})
file(READ ${readme} text)
# CMake lists split on ';', which C++ is full of.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REGEX MATCHALL "```cpp\n[^`]*```" blocks "${text}")

set(run_dir ${CMAKE_CURRENT_BINARY_DIR}/readme_run)
add_test(NAME Readme.Setup COMMAND ${CMAKE_COMMAND} -E make_directory ${run_dir})
set_tests_properties(Readme.Setup PROPERTIES FIXTURES_SETUP readme)
if(TARGET payroll_form_info_example)
  add_test(NAME Readme.SetupPayrollFile
    COMMAND payroll_form_info_example 3 ${run_dir}/payroll.xml)
  set_tests_properties(Readme.SetupPayrollFile PROPERTIES
    FIXTURES_SETUP readme DEPENDS Readme.Setup)
endif()

# What a sample prints, where it prints something we can check, by its place in the README.
set(expected_1 "123456789")
set(expected_2 "500000000: gross 9000.00, withheld 1080.00\n500000001: gross 9123.45")
set(expected_3 "W3Form = 123456789")

set(index 0)
set(previous Readme.Setup)
foreach(block ${blocks})
  math(EXPR index "${index} + 1")
  string(REGEX REPLACE "^```cpp\n" "" block "${block}")
  string(REGEX REPLACE "```$" "" block "${block}")
  string(REPLACE "<semicolon>" ";" block "${block}")
  string(REGEX MATCHALL "#include [^\n]*\n" includes "${block}")
  string(REGEX REPLACE "#include [^\n]*\n" "" body "${block}")
  list(JOIN includes "" include_text)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/readme/sample_${index}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT
    "// Sample ${index} of README.md, as a program.\n${include_text}#include <iostream>\n#include <stdexcept>\n\nint main() {${body}}\n"
    @ONLY)
  add_executable(readme_sample_${index} ${source})
  target_link_libraries(readme_sample_${index} PRIVATE Wagemill::wagemill)
  add_test(NAME Readme.Sample${index} COMMAND readme_sample_${index} WORKING_DIRECTORY ${run_dir})
  set_tests_properties(Readme.Sample${index} PROPERTIES FIXTURES_REQUIRED readme
    DEPENDS ${previous})
  if(DEFINED expected_${index})
    set_tests_properties(Readme.Sample${index} PROPERTIES
      PASS_REGULAR_EXPRESSION "${expected_${index}}")
  endif()
  set(previous Readme.Sample${index})
endforeach()
if(index LESS 3)
  message(FATAL_ERROR "README.md: expected at least three C++ samples, found ${index}")
endif()
