# The layer check runs in ALL whenever an engine header or source changes (or is added).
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
add_custom_target(corvantis_layer_check ALL DEPENDS ${layer_stamp})
