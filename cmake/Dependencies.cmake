# Finds the Debian packages vorn builds on and gathers them behind one
# interface target, vorn_deps. Headers of dependencies are system headers so
# that our warning flags never fire on their code.
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(GLUT REQUIRED)
find_package(OpenAL REQUIRED)
find_package(Threads REQUIRED)
find_package(assimp 5.2 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)

find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb)
if(NOT STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb_image.h not found: install the Debian package libstb-dev")
endif()

# angelscript-dev ships neither a pkg-config file nor a CMake config.
find_path(ANGELSCRIPT_INCLUDE_DIR angelscript.h)
find_path(ANGELSCRIPT_ADDON_INCLUDE_DIR scriptbuilder.h PATH_SUFFIXES angelscript)
find_library(ANGELSCRIPT_LIBRARY angelscript)
find_library(ANGELSCRIPT_ADDON_LIBRARY angelscript-addon)
if(NOT ANGELSCRIPT_INCLUDE_DIR OR NOT ANGELSCRIPT_ADDON_INCLUDE_DIR
   OR NOT ANGELSCRIPT_LIBRARY OR NOT ANGELSCRIPT_ADDON_LIBRARY)
  message(FATAL_ERROR "AngelScript not found: install the Debian package angelscript-dev")
endif()
add_library(angelscript::angelscript UNKNOWN IMPORTED)
set_target_properties(angelscript::angelscript PROPERTIES
  IMPORTED_LOCATION ${ANGELSCRIPT_LIBRARY}
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${ANGELSCRIPT_INCLUDE_DIR}"
  INTERFACE_INCLUDE_DIRECTORIES "${ANGELSCRIPT_INCLUDE_DIR}"
  # Debian builds the library and its add-ons inside a namespace.
  INTERFACE_COMPILE_DEFINITIONS AS_USE_NAMESPACE)
add_library(angelscript::addon UNKNOWN IMPORTED)
set_target_properties(angelscript::addon PROPERTIES
  IMPORTED_LOCATION ${ANGELSCRIPT_ADDON_LIBRARY}
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${ANGELSCRIPT_ADDON_INCLUDE_DIR}"
  INTERFACE_INCLUDE_DIRECTORIES "${ANGELSCRIPT_ADDON_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES angelscript::angelscript)

add_library(vorn_deps INTERFACE)
target_include_directories(vorn_deps SYSTEM INTERFACE ${STB_INCLUDE_DIR} ${OPENAL_INCLUDE_DIR})
target_link_libraries(vorn_deps INTERFACE
  angelscript::addon angelscript::angelscript
  assimp::assimp PkgConfig::MPG123 PkgConfig::VORBISFILE ${OPENAL_LIBRARY}
  GLUT::GLUT OpenGL::GL OpenGL::GLU Threads::Threads m)
