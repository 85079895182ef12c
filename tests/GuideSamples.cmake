# Every program in docs/samples/ is built and run in one scratch folder, in the guide's order,
# and must exit normally and print exactly its .expected file. The XML files beside them are
# copied in first: they are the hand-written inputs the samples read.
set(samples_dir ${PROJECT_SOURCE_DIR}/docs/samples)
set(guide_order write_batch read_batch edit_batch errors amounts check_files)
set(guide_run_dir ${CMAKE_CURRENT_BINARY_DIR}/guide_run)
file(GLOB guide_inputs CONFIGURE_DEPENDS ${samples_dir}/*.xml)
file(GLOB guide_sources CONFIGURE_DEPENDS ${samples_dir}/*.cpp)
list(LENGTH guide_sources guide_count)
list(LENGTH guide_order guide_listed)
if(NOT guide_count EQUAL guide_listed)
  message(FATAL_ERROR "docs/samples/ holds ${guide_count} programs; tests/GuideSamples.cmake "
                      "runs ${guide_listed}: list each one in guide_order")
endif()

add_test(NAME Guide.Setup COMMAND ${CMAKE_COMMAND} -E copy ${guide_inputs} ${guide_run_dir}/)
set_tests_properties(Guide.Setup PROPERTIES FIXTURES_SETUP guide)
file(MAKE_DIRECTORY ${guide_run_dir})

set(previous Guide.Setup)
foreach(sample ${guide_order})
  add_executable(guide_${sample} ${samples_dir}/${sample}.cpp)
  target_link_libraries(guide_${sample} PRIVATE Wagemill::wagemill)
  add_test(NAME Guide.${sample}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:guide_${sample}>
            -DEXPECTED=${samples_dir}/${sample}.expected -DDIR=${guide_run_dir}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/RunSample.cmake)
  set_tests_properties(Guide.${sample} PROPERTIES FIXTURES_REQUIRED guide DEPENDS ${previous})
  set(previous Guide.${sample})
endforeach()

add_test(NAME Guide.ShowsEverySampleAsItIs
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/GuideMatchesSamples.cmake)

# What the guide's programs write checks clean: the guide's way of building gives valid files.
if(TARGET wagemill_cli)
  set(guide_input_names "")
  foreach(f ${guide_inputs})
    get_filename_component(name ${f} NAME)
    list(APPEND guide_input_names ${name})
  endforeach()
  list(JOIN guide_input_names "," guide_input_names)
  add_test(NAME Guide.OutputsCheckClean
    COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:wagemill_cli> -DDIR=${guide_run_dir}
            "-DINPUTS=${guide_input_names}" -P ${CMAKE_CURRENT_SOURCE_DIR}/CheckClean.cmake)
  set_tests_properties(Guide.OutputsCheckClean PROPERTIES FIXTURES_REQUIRED guide
    DEPENDS ${previous})
endif()
