# bf_module(NAME DIR [DEPS...] [EXCLUDE FILE...]): a static library from every
# source in DIR except the EXCLUDE'd file names. Sources are globbed so a new
# module file needs no build edit.
function(bf_module name dir)
  cmake_parse_arguments(BF "" "" "EXCLUDE" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
  list(FILTER _srcs EXCLUDE REGEX "/main_entry\\.cpp$")
  foreach(f ${BF_EXCLUDE})
    list(REMOVE_ITEM _srcs "${CMAKE_SOURCE_DIR}/${dir}/${f}")
  endforeach()
  if(NOT _srcs)
    set(_srcs "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  if(BF_UNPARSED_ARGUMENTS)
    target_link_libraries(${name} PUBLIC ${BF_UNPARSED_ARGUMENTS})
  endif()
endfunction()
