# bf_module(NAME DIR [DEPS...]): a static library from every source in DIR.
# Sources are globbed so a new module file needs no build edit.
function(bf_module name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
  list(FILTER _srcs EXCLUDE REGEX "/main_entry\\.cpp$")
  if(NOT _srcs)
    set(_srcs "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

