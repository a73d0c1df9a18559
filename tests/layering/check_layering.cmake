# Fails when a source under the modules includes a header of a higher layer.
# Layers, lowest first: platform, base, port, protocol, facade, then burn and script (neither may
# include the other), then sdk. A file may include headers of its own layer or lower ones only;
# platform includes nothing of the others. Includes are read as the compiler resolves them: a
# leading "modules/system/io/" is dropped, a path with ".." is resolved from the including file.
#
#   cmake -DKVXIO_MODULES_DIR=<repo>/modules/system/io -P check_layering.cmake

if(NOT KVXIO_MODULES_DIR OR NOT IS_DIRECTORY "${KVXIO_MODULES_DIR}")
  message(FATAL_ERROR "KVXIO_MODULES_DIR must name the modules/system/io folder")
endif()
get_filename_component(root "${KVXIO_MODULES_DIR}" ABSOLUTE)

set(rank_platform 0)
set(rank_base 1)
set(rank_port 2)
set(rank_protocol 3)
set(rank_facade 4)
set(rank_burn 5)
set(rank_script 5)
set(rank_sdk 6)

# The layer of a path relative to the modules folder (or of an include path); empty when the
# first folder names no layer (a system or library header).
function(layer_of path out)
  string(REGEX REPLACE "^modules/system/io/" "" path "${path}")
  string(REGEX MATCH "^[^/]+/" first "${path}")
  string(REGEX REPLACE "/$" "" first "${first}")
  if(first AND DEFINED rank_${first})
    set(${out} "${first}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${root}"
  "${root}/*.h" "${root}/*.hpp" "${root}/*.c" "${root}/*.cc" "${root}/*.cpp" "${root}/*.inc")
list(SORT sources)

set(faults "")
set(checked 0)
foreach(rel IN LISTS sources)
  layer_of("${rel}" own)
  if(NOT own)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  get_filename_component(dir "${root}/${rel}" DIRECTORY)
  file(STRINGS "${root}/${rel}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" inc "${line}")
    set(target "${inc}")
    if(inc MATCHES "(^|/)\\.\\.(/|$)")
      get_filename_component(abs "${dir}/${inc}" ABSOLUTE)
      file(RELATIVE_PATH target "${root}" "${abs}")
      # Outside the modules folder only sdk/ (at the top of the tree) names a layer.
      string(REGEX REPLACE "^(\\.\\./)+" "" target "${target}")
    endif()
    layer_of("${target}" theirs)
    if(NOT theirs OR theirs STREQUAL own)
      continue()
    endif()
    set(bad FALSE)
    if(own STREQUAL "platform")
      set(bad TRUE)
    elseif(rank_${theirs} GREATER rank_${own})
      set(bad TRUE)
    elseif(rank_${theirs} EQUAL rank_${own})
      # burn and script share a rank but may not include each other.
      set(bad TRUE)
    endif()
    if(bad)
      string(APPEND faults "  ${rel} (${own}) includes \"${inc}\" (${theirs})\n")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no sources found under ${root}")
endif()
if(faults)
  message(FATAL_ERROR "Includes that point up the layers (platform < base < port < protocol < facade < burn, script < sdk):\n${faults}")
endif()
message(STATUS "Layering holds in ${checked} files")
