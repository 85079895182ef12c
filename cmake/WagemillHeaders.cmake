# wagemill_public_headers(<header>...): headers of the calling folder that are installed.
function(wagemill_public_headers)
  foreach(h ${ARGN})
    target_sources(wagemill PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${h})
    # A table of macro rows (.def) is included like a header, never a module-definition file.
    if(h MATCHES "\\.def$")
      set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${h} TARGET_DIRECTORY wagemill
                                  PROPERTIES HEADER_FILE_ONLY ON)
    endif()
    set_property(GLOBAL APPEND PROPERTY WAGEMILL_PUBLIC_HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/${h})
  endforeach()
endfunction()
