# SPDX-License-Identifier: MIT
# The toolchain of the WebAssembly build: emscripten's own CMake platform file, found beside
# the emcc on the PATH (or EMSCRIPTEN_ROOT_PATH), with the node modules that Debian's emscripten
# runs its JavaScript tools with. The tree it configures builds the core and the JavaScript
# package over it (js/), nothing native.
#
#   cmake -S . -B build-wasm --toolchain cmake/wasm-toolchain.cmake
if(NOT EMSCRIPTEN_ROOT_PATH)
  find_program(ZUMEDO_EMCC emcc REQUIRED)
  get_filename_component(zumedo_emcc "${ZUMEDO_EMCC}" REALPATH)
  get_filename_component(EMSCRIPTEN_ROOT_PATH "${zumedo_emcc}" DIRECTORY)
endif()
include("${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake")

# Debian's emscripten imports acorn and its plugins from Debian's node folder, which a Node.js
# installed from elsewhere does not search: the link runs with NODE_PATH naming it.
foreach(zumedo_node_modules /usr/share/nodejs /usr/lib/nodejs)
  if(EXISTS ${zumedo_node_modules}/acorn)
    set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=${zumedo_node_modules}")
    break()
  endif()
endforeach()
