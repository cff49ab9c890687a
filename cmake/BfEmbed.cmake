# Binary files compiled into the program as constant byte arrays.
#
# bf_embed(TARGET OUT_CPP HEADER NAME FILE [NAME FILE ...]) adds OUT_CPP to
# TARGET; it is regenerated whenever one of the files changes and defines,
# for each pair, `const unsigned char NAME[]` and `const size_t NAME_size`
# as declared in HEADER (included by the generated source).
#
# Run as a script (cmake -P) it writes one such source:
#   -DOUT=file.cpp -DHEADER=dir/header.h -DPAIRS=NAME|FILE|NAME|FILE
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" PAIRS "${PAIRS}")
  string(REPEAT "[0-9a-f]" 32 _line)
  set(_text "// Generated from the files named below; do not edit.\n#include \"${HEADER}\"\n")
  list(LENGTH PAIRS _n)
  math(EXPR _last "${_n} - 1")
  foreach(_i RANGE 0 ${_last} 2)
    math(EXPR _j "${_i} + 1")
    list(GET PAIRS ${_i} _name)
    list(GET PAIRS ${_j} _file)
    file(READ "${_file}" _hex HEX)
    string(LENGTH "${_hex}" _len)
    math(EXPR _bytes "${_len} / 2")
    string(REGEX REPLACE "(${_line})" "\\1\n" _hex "${_hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _hex "${_hex}")
    get_filename_component(_base "${_file}" NAME)
    string(APPEND _text "\n// ${_base}, ${_bytes} bytes\n"
           "alignas(16) const unsigned char ${_name}[] = {\n${_hex}\n};\n"
           "const size_t ${_name}_size = ${_bytes};\n")
  endforeach()
  file(WRITE "${OUT}.tmp" "${_text}")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

set(_bf_embed_script "${CMAKE_CURRENT_LIST_FILE}")

function(bf_embed target out header)
  set(_pairs)
  set(_deps)
  set(_args ${ARGN})
  while(_args)
    list(POP_FRONT _args _name _file)
    get_filename_component(_file "${_file}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    list(APPEND _pairs "${_name}" "${_file}")
    list(APPEND _deps "${_file}")
  endwhile()
  string(REPLACE ";" "|" _pairs_arg "${_pairs}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DOUT=${out}" "-DHEADER=${header}" "-DPAIRS=${_pairs_arg}"
            -P "${_bf_embed_script}"
    DEPENDS ${_deps} "${_bf_embed_script}"
    COMMENT "Embedding ${_deps}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
