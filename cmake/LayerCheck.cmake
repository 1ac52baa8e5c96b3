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
  # A module compiles in its object library (cmake/Modules.cmake); script_api compiles itself.
  foreach(compiled corvantis_${folder}_objects corvantis_${folder})
    if(TARGET ${compiled})
      add_dependencies(${compiled} corvantis_layer_includes)
      break()
    endif()
  endforeach()
endforeach()

# The call half of the check: each module's object files are linked, whole, into a small
# program (in build/layers/) with only the modules it lists (and what they list), so a call to
# a module above it is an undefined symbol and fails the build, whether or not a header was
# included for it.
# The program takes the module's object library and its archive waits for the program, so
# building any one module, or anything that links it, runs its call check too. core and files
# list each other, so they share one program, of the objects of both.
set(layer_main ${CMAKE_BINARY_DIR}/layers/LinkCheckMain.cpp)
file(CONFIGURE OUTPUT ${layer_main} CONTENT "int main() { return 0; }\n")
foreach(check_modules "core;files" window graphics scene physics navigation sound renderer_gl2 network)
  list(GET check_modules 0 first)
  set(check corvantis_layer_link_${first})
  set(objects "")
  set(listed "")
  set(archives "")
  foreach(module ${check_modules})
    get_target_property(kind corvantis_${module} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
      list(APPEND objects $<TARGET_OBJECTS:corvantis_${module}_objects>)
      list(APPEND archives corvantis_${module})
      get_target_property(deps corvantis_${module} LINK_LIBRARIES)
      list(APPEND listed ${deps})
    endif()
  endforeach()
  if(NOT objects)
    continue()
  endif()
  foreach(module ${check_modules})
    list(REMOVE_ITEM listed corvantis_${module})
  endforeach()
  add_executable(${check} ${layer_main} ${objects})
  target_link_libraries(${check} PRIVATE ${listed})
  target_link_options(${check} PRIVATE -Wl,--strip-debug)
  set_target_properties(${check} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layers)
  foreach(archive ${archives})
    add_dependencies(${archive} ${check})
  endforeach()
  add_dependencies(corvantis_layer_check ${check})
endforeach()
