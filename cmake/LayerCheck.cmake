# The layer check runs in ALL, and before any module library is built, whenever an engine
# header or source changes (or is added).
set(layer_sources "")
foreach(folder core files window graphics scene physics navigation sound renderer_gl2 network app script_api)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND layer_sources ${found})
endforeach()
set(layer_stamp ${CMAKE_BINARY_DIR}/layers.checked)
add_custom_command(OUTPUT ${layer_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${layer_stamp}
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
  DEPENDS ${layer_sources} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
  COMMENT "Checking the include layers"
  VERBATIM)
add_custom_target(corvantis_layer_includes DEPENDS ${layer_stamp})
add_custom_target(corvantis_layer_check ALL)
add_dependencies(corvantis_layer_check corvantis_layer_includes)
# Building any one module runs the include check first.
foreach(folder core files window graphics scene physics navigation sound renderer_gl2 network app script_api)
  get_target_property(kind corvantis_${folder} TYPE)
  if(kind STREQUAL "STATIC_LIBRARY")
    add_dependencies(corvantis_${folder} corvantis_layer_includes)
  endif()
endforeach()

# The call half of the check: each module's every object file is linked, whole, into a small
# program with only the modules it lists (and what they list), so a call to a module above it
# is an undefined symbol and fails the build, whether or not a header was included for it.
set(layer_main ${CMAKE_BINARY_DIR}/layers/LinkCheckMain.cpp)
file(CONFIGURE OUTPUT ${layer_main} CONTENT "int main() { return 0; }\n")
foreach(folder core files window graphics scene physics navigation sound renderer_gl2 network)
  get_target_property(kind corvantis_${folder} TYPE)
  if(NOT kind STREQUAL "STATIC_LIBRARY")
    continue()
  endif()
  set(check corvantis_layer_link_${folder})
  add_executable(${check} ${layer_main})
  # The archive whole, then as a library for what it lists (core and files list each other).
  target_link_libraries(${check} PRIVATE -Wl,--whole-archive $<TARGET_FILE:corvantis_${folder}>
                        -Wl,--no-whole-archive corvantis_${folder})
  target_link_options(${check} PRIVATE -Wl,--strip-debug)
  set_target_properties(${check} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layers)
  add_dependencies(corvantis_layer_check ${check})
endforeach()
