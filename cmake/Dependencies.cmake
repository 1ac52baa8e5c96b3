# Every third-party library comes from Debian's packages (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 REQUIRED CONFIG)                      # SDL2::SDL2
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)                           # OpenGL::GL
find_package(GLEW REQUIRED)                             # GLEW::GLEW
find_package(ZLIB REQUIRED)
find_package(Freetype REQUIRED)
find_package(OpenAL REQUIRED)
pkg_check_modules(LUAJIT  REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(ENET    REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(BULLET  REQUIRED IMPORTED_TARGET bullet)
find_program(TOLUAPP_EXE tolua++5.1 REQUIRED)
find_library(TOLUAPP_LIB NAMES libtolua++5.1.a REQUIRED)
find_library(HACD_LIB HACD REQUIRED)
find_path(HACD_INCLUDE_DIR hacdHACD.h PATH_SUFFIXES bullet/HACD REQUIRED)
find_path(RECAST_INCLUDE_DIR Recast.h PATH_SUFFIXES recastnavigation REQUIRED)
foreach(l Recast Detour DetourCrowd DebugUtils)
  find_library(${l}_LIB ${l} REQUIRED)
endforeach()
find_package(GTest REQUIRED)

# SDL2 is opened when the first window is made (core/platform/SDLFunctions.h), not linked:
# the engine builds against its headers only. The package stays required, so a missing
# development package still fails the build.
add_library(corvantis_sdl2_headers INTERFACE)
target_include_directories(corvantis_sdl2_headers INTERFACE ${SDL2_INCLUDE_DIRS})

# GLEW is linked in statically and reaches libGL, opened when the first context is made,
# through renderer_gl2/GLFunctions.cpp: its three GLX references are redirected there.
find_library(GLEW_STATIC_LIB NAMES libGLEW.a REQUIRED)
add_library(corvantis_glew INTERFACE)
target_include_directories(corvantis_glew INTERFACE ${GLEW_INCLUDE_DIRS})
target_compile_definitions(corvantis_glew INTERFACE GLEW_STATIC)
target_link_libraries(corvantis_glew INTERFACE ${GLEW_STATIC_LIB})
target_link_options(corvantis_glew INTERFACE
  "LINKER:--wrap=glXGetProcAddressARB,--wrap=glXGetClientString,--wrap=glXQueryVersion")

# OpenAL is opened when the sound driver is made (sound/OpenALFunctions.h), not linked.
add_library(corvantis_openal_headers INTERFACE)
target_include_directories(corvantis_openal_headers INTERFACE ${OPENAL_INCLUDE_DIR})

# FreeType is opened when the first font is read (graphics/Font.cpp), not linked.
add_library(corvantis_freetype_headers INTERFACE)
target_include_directories(corvantis_freetype_headers INTERFACE ${FREETYPE_INCLUDE_DIRS})

# LuaJIT and the tolua++ runtime. Only LuaJIT's headers go on the include path:
# PUC Lua (pulled in by the tolua++ package) must never be linked.
add_library(corvantis_lua INTERFACE)
target_link_libraries(corvantis_lua INTERFACE ${TOLUAPP_LIB} PkgConfig::LUAJIT)

add_library(corvantis_recast INTERFACE)
target_include_directories(corvantis_recast INTERFACE ${RECAST_INCLUDE_DIR})
target_link_libraries(corvantis_recast INTERFACE ${DetourCrowd_LIB} ${Detour_LIB} ${Recast_LIB} ${DebugUtils_LIB})

add_library(corvantis_bullet INTERFACE)
target_include_directories(corvantis_bullet INTERFACE ${HACD_INCLUDE_DIR})
target_link_libraries(corvantis_bullet INTERFACE PkgConfig::BULLET ${HACD_LIB})
