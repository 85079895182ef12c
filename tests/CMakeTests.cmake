# The installed package works for a project outside this tree.
set(consumer_flags "")
if(WAGEMILL_SANITIZE)
  set(consumer_flags "-fsanitize=${WAGEMILL_SANITIZE}")
endif()
add_test(NAME InstalledPackage.FindPackageAndPkgConfig
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run.sh ${PROJECT_BINARY_DIR}
          ${PROJECT_SOURCE_DIR} "${consumer_flags}")
# The Debian packages (tools/package.sh) take their version from the changelog's newest entry.
add_test(NAME Package.ChangelogNamesProjectVersion
  COMMAND sh -c "awk -v v=\"($2)\" 'NR == 1 { exit !($1 == \"wagemill\" && $2 == v) }' \"$1\" ||
    { echo \"$1 does not begin with an entry for $2\" >&2; exit 1; }"
    sh ${PROJECT_SOURCE_DIR}/debian/changelog ${PROJECT_VERSION})

include(${PROJECT_SOURCE_DIR}/tools/generator_tests.cmake)
# The link checker that tools/docs.sh runs over the API reference and the guide's links into it.
add_test(NAME Docs.LinkCheckerFindsBrokenLinks
  COMMAND ${Python3_EXECUTABLE} -B -m unittest -v check_links_test
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tools)

# The quick-start program keeps working: write, save, load and summarise a small batch.
if(TARGET w2_batch_example)
  add_test(NAME Example.W2BatchWriteSaveLoad
    COMMAND w2_batch_example 100 ${CMAKE_CURRENT_BINARY_DIR}/example_w2batch.xml)
  set_tests_properties(Example.W2BatchWriteSaveLoad PROPERTIES
    FIXTURES_SETUP example_w2batch
    PASS_REGULAR_EXPRESSION "members +100\nfirst member +SSN 100000000, record 1\nlast member +SSN 100000099, record 100")
endif()
if(TARGET payroll_form_info_example)
  set(form ${CMAKE_CURRENT_BINARY_DIR}/example_payroll.xml)
  add_test(NAME Example.PayrollFormInfoWriteSaveLoad
    COMMAND payroll_form_info_example 100 ${form})
  set_tests_properties(Example.PayrollFormInfoWriteSaveLoad PROPERTIES
    FIXTURES_SETUP example_payroll
    PASS_REGULAR_EXPRESSION "employees +100 \\(200 tax-item totals, 100 W-2 totals[^\n]*\npaid preparer +Preparer & Co., 2 bank accounts\n.*employees' totals match the company's")
  # What the example writes is a valid document of the vocabulary, not only one we read back.
  find_program(WAGEMILL_XMLLINT NAMES xmllint REQUIRED)
  add_test(NAME Example.PayrollFormInfoOutputIsValid
    COMMAND ${WAGEMILL_XMLLINT} --noout --nonet
            --schema ${PROJECT_SOURCE_DIR}/schemas/PayrollFormInfo.xsd ${form})
  set_tests_properties(Example.PayrollFormInfoOutputIsValid PROPERTIES
    FIXTURES_REQUIRED example_payroll)
endif()
# Both examples' files pass the vocabulary's own check: schema and typed reading alike.
if(TARGET w2_batch_example AND TARGET payroll_form_info_example AND TARGET wagemill_cli)
  add_test(NAME Example.OutputsCheckClean
    COMMAND $<TARGET_FILE:wagemill_cli> check ${CMAKE_CURRENT_BINARY_DIR}/example_w2batch.xml
            ${CMAKE_CURRENT_BINARY_DIR}/example_payroll.xml)
  set_tests_properties(Example.OutputsCheckClean PROPERTIES
    FIXTURES_REQUIRED "example_w2batch;example_payroll" FAIL_REGULAR_EXPRESSION ".")
endif()

# Every C++ file keeps the repository's clang-format layout.
find_program(WAGEMILL_CLANG_FORMAT_CHECK NAMES clang-format)
if(WAGEMILL_CLANG_FORMAT_CHECK)
  file(GLOB_RECURSE formatted CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp
    ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tests/*.cpp
    ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/fuzz/*.h ${PROJECT_SOURCE_DIR}/fuzz/*.cpp
    ${PROJECT_SOURCE_DIR}/examples/*.cpp)
  add_test(NAME Format.SourcesAreClangFormatClean
    COMMAND ${WAGEMILL_CLANG_FORMAT_CHECK} --dry-run -Werror ${formatted})
endif()
