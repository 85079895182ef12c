# The installed package works for a project outside this tree.
set(consumer_flags "")
if(WAGEMILL_SANITIZE)
  set(consumer_flags "-fsanitize=${WAGEMILL_SANITIZE}")
endif()
add_test(NAME InstalledPackage.FindPackageAndPkgConfig
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/consumer/run.sh ${PROJECT_BINARY_DIR}
          ${PROJECT_SOURCE_DIR} "${consumer_flags}")

include(${PROJECT_SOURCE_DIR}/tools/generator_tests.cmake)
