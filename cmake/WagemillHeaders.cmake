# wagemill_public_headers(<header>...): headers of the calling folder that are installed.
function(wagemill_public_headers)
  foreach(h ${ARGN})
    target_sources(wagemill PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${h})
    set_property(GLOBAL APPEND PROPERTY WAGEMILL_PUBLIC_HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/${h})
  endforeach()
endfunction()
