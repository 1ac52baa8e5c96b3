# cmake -DSOURCE_DIR=<project> -DSTAMP=<file> -P CheckLayers.cmake
#
# Fails with file:line for every include of an engine folder from a folder below it in the
# layer order, or from one back end into another:
#   core + files -> window -> graphics -> scene -> back ends -> script host
# in each form an include can name a folder: "folder/...", <folder/...>, paths relative to
# the including file ("../folder/..."), and any of them with "." or ".." inside
# ("graphics/../folder/...").
# The .pkg files are the bindings' inputs: script_api compiles them, so they may name any
# folder and are not read here.

cmake_minimum_required(VERSION 3.25)

set(rank_core 0)
set(rank_files 0)
set(rank_window 1)
set(rank_graphics 2)
set(rank_scene 3)
set(rank_physics 4)
set(rank_navigation 4)
set(rank_sound 4)
set(rank_renderer_gl2 4)
set(rank_network 4)
set(rank_app 5)
set(rank_script_api 5)
set(backend_rank 4)
set(folders core files window graphics scene physics navigation sound renderer_gl2 network app script_api)

set(faults "")
foreach(folder ${folders})
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    get_filename_component(source_dir ${source} DIRECTORY)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*/")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "include[ \t]*([\"<])([^\">]*)" ignored "${line}")
      set(path ${CMAKE_MATCH_2})
      # The file the path lands on, as the compiler looks: a quoted path from the including
      # file's folder when the file is there, else (and an angle path) from the project's
      # top. The folder it names is the first of that file's path, "." and ".." resolved.
      set(base ${SOURCE_DIR})
      if(CMAKE_MATCH_1 STREQUAL "\"" AND EXISTS ${source_dir}/${path})
        set(base ${source_dir})
      endif()
      cmake_path(SET landed NORMALIZE "${base}/${path}")
      file(RELATIVE_PATH path ${SOURCE_DIR} ${landed})
      string(REGEX MATCH "^([a-z_0-9]+)/" ignored "${path}")
      set(target ${CMAKE_MATCH_1})
      if(NOT target OR target STREQUAL folder OR NOT DEFINED rank_${target})
        continue()
      endif()
      set(bad FALSE)
      if(rank_${target} GREATER rank_${folder})
        set(bad TRUE)
      elseif(rank_${target} EQUAL backend_rank AND rank_${folder} EQUAL backend_rank)
        set(bad TRUE)
      endif()
      if(NOT bad)
        continue()
      endif()
      # The line number: the newlines before the line's first occurrence, plus one.
      file(READ ${source} content)
      string(FIND "${content}" "${line}" at)
      string(SUBSTRING "${content}" 0 ${at} before)
      string(REGEX MATCHALL "\n" newlines "${before}")
      list(LENGTH newlines number)
      math(EXPR number "${number} + 1")
      file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
      string(APPEND faults "${relative}:${number}: ${folder}/ may not include ${target}/: ${line}\n")
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the layer order:\n${faults}")
endif()
file(TOUCH ${STAMP})
