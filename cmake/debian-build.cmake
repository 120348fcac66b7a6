# SPDX-License-Identifier: MIT
# The build of a packaging tree (ZUMEDO_PACKAGING): what Debian's packages need of the build
# itself. The files and fields of the packages are in cmake/packaging.cmake.

if(ZUMEDO_SANITIZE OR ZUMEDO_TSAN OR ZUMEDO_FUZZ)
  message(FATAL_ERROR "ZUMEDO_PACKAGING builds the packages' binaries; it does not combine "
                      "with ZUMEDO_SANITIZE, ZUMEDO_TSAN or ZUMEDO_FUZZ")
endif()
# The library's CMake package and pkg-config file name the prefix the packages install into.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian packages install into /usr, not ${CMAKE_INSTALL_PREFIX}: "
                      "configure a new tree, or give -DCMAKE_INSTALL_PREFIX=/usr")
endif()

# Debian's compiler and linker flags, with every hardening feature (fortified functions, stack
# protector, read-only relocations bound at load time), as dpkg-buildflags gives them. They come
# after the build type's, so that their optimisation level (or DEB_BUILD_OPTIONS=noopt) decides.
# dpkg-buildflags runs in the source folder, so that its -ffile-prefix-map turns the source
# paths in the binaries into ".".
find_program(ZUMEDO_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT ZUMEDO_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "ZUMEDO_PACKAGING needs dpkg-buildflags (Debian: dpkg-dev)")
endif()
set(zumedo_debian_flags)
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
            "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
            ${ZUMEDO_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(zumedo_debian_${kind} UNIX_COMMAND "${flags}")
  message(STATUS "dpkg-buildflags ${kind}: ${flags}")
endforeach()
add_compile_options(${zumedo_debian_CPPFLAGS} ${zumedo_debian_CXXFLAGS})
add_link_options(${zumedo_debian_LDFLAGS})

# The Python module is built for Debian's python3 and goes where it looks for modules; the
# SQLite extension, which has no SONAME, goes into a folder of its own rather than among the
# libraries the linker searches.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH
      "The Python interpreter that the module is built for and tested with")
endif()
set(ZUMEDO_PYTHON_SITE_PACKAGES lib/python3/dist-packages CACHE PATH
    "The site-packages folder that cmake --install puts the Python module in")
set(ZUMEDO_SQLITE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/zumedo CACHE PATH
    "The folder that cmake --install --component sqlite puts the SQLite extension in")
