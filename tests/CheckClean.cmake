# Runs `wagemill check` (CLI) on every .xml file in DIR whose name is not in INPUTS (the names,
# comma-separated, of the files copied there as inputs, which may be faulty on purpose); fails
# unless there is at least one and the check passes on each with nothing to report.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" INPUTS "${INPUTS}")
file(GLOB files ${DIR}/*.xml)
set(checked "")
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  if(NOT name IN_LIST INPUTS)
    list(APPEND checked ${f})
  endif()
endforeach()
if(NOT checked)
  message(FATAL_ERROR "no output file to check in ${DIR}")
endif()
execute_process(COMMAND ${CLI} check ${checked}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "wagemill check ${checked} exited with ${code}:\n${out}${err}")
endif()
message(STATUS "clean: ${checked}")
