# cmake -DCHECK=<CheckLayers.cmake> -DWORK=<scratch folder> -P CheckLayersTest.cmake
#
# Runs the include check on a small tree: graphics/ includes scene/ (above it) and core/
# (below it) in every form an include can name a folder, each from a file of its own; the
# check must name every file of the first kind and none of the second.

cmake_minimum_required(VERSION 3.25)

# file|include line|whether the check rejects it
set(cases
  "graphics/Plain.cpp|#include \"scene/World.h\"|bad"
  "graphics/Angle.cpp|#include <scene/World.h>|bad"
  "graphics/Up.cpp|#include \"../scene/World.h\"|bad"
  "graphics/DotUp.cpp|#include \"./../scene/World.h\"|bad"
  "graphics/Through.cpp|#include \"graphics/../scene/World.h\"|bad"
  "graphics/AngleThrough.cpp|#include <graphics/../scene/World.h>|bad"
  "graphics/Spaced.h|  #  include   <./scene/World.h>|bad"
  "graphics/deep/TwoUp.cpp|#include \"../../scene/World.h\"|bad"
  "graphics/Below.cpp|#include \"core/Math.h\"|ok"
  "graphics/BelowUp.cpp|#include \"../core/Math.h\"|ok"
  "graphics/BelowThrough.cpp|#include <scene/../core/Math.h>|ok"
  "graphics/Own.cpp|#include \"../graphics/Own.h\"|ok"
  "graphics/deep/Near.cpp|#include \"scene/Local.h\"|ok")

file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/scene/World.h "#pragma once\n")
file(WRITE ${WORK}/core/Math.h "#pragma once\n")
file(WRITE ${WORK}/graphics/Own.h "#pragma once\n")
# A folder named like a layer inside graphics/: a quoted include finds it first.
file(WRITE ${WORK}/graphics/deep/scene/Local.h "#pragma once\n")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 line)
  file(WRITE ${WORK}/${name} "// ${name}\n${line}\n")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -DSTAMP=${WORK}/stamp -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(faults "")
if(result EQUAL 0)
  string(APPEND faults "the check passed a tree with includes against the layer order\n")
endif()
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 line)
  list(GET fields 2 expected)
  string(FIND "${output}" "${name}:2: graphics/ may not include scene/" at)
  if(expected STREQUAL "bad" AND at EQUAL -1)
    string(APPEND faults "not caught: ${name}: ${line}\n")
  elseif(expected STREQUAL "ok" AND NOT at EQUAL -1)
    string(APPEND faults "wrongly caught: ${name}: ${line}\n")
  endif()
endforeach()
string(FIND "${output}" "may not include core/" below)
if(NOT below EQUAL -1)
  string(APPEND faults "an include of a lower folder was caught\n")
endif()
if(faults)
  message(FATAL_ERROR "${faults}Output of the check:\n${output}")
endif()
