# SPDX-License-Identifier: MIT
# Packaging: in a tree configured with -DZUMEDO_PACKAGING=ON, `cpack` makes one Debian package
# of each install component:
#
#   zumedo                 program     the program and its manual page
#   libzumedo0             library     the shared library libzumedo.so.0
#   libzumedo-dev          development headers, static library, CMake package, pkg-config file,
#                                      the .so link, the key format
#   python3-zumedo         python      the Python package zumedo (with zumedo.dask), in
#                                      /usr/lib/python3/dist-packages
#   libsqlite3-mod-zumedo  sqlite      the SQLite extension, in /usr/lib/<multiarch>/zumedo
#
# each with its copyright file and changelog in /usr/share/doc/<package>. A tree configured
# otherwise installs for its own prefix, which a package cannot take: there cpack stops and says
# how to configure one.

if(NOT ZUMEDO_PACKAGING)
  set(CPACK_GENERATOR "DEB")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackNotConfigured.cmake)
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
       "message(FATAL_ERROR \"This tree is not configured for packages; make them in a tree \"\n"
       "        \"of their own: cmake -S ${CMAKE_SOURCE_DIR} -B build-deb -DZUMEDO_PACKAGING=ON\")\n")
  include(CPack)
  return()
endif()

set(zumedo_maintainer "zumedo developers <zumedo@example.org>")
set(zumedo_debian_dir ${CMAKE_CURRENT_BINARY_DIR}/debian)
set(zumedo_doc_root ${CMAKE_INSTALL_DATAROOTDIR}/doc)

# The components that this tree builds, and the package of each.
set(zumedo_components program library development)
set(zumedo_package_program zumedo)
set(zumedo_package_library libzumedo0)
set(zumedo_package_development libzumedo-dev)
if(TARGET zumedo_python)
  list(APPEND zumedo_components python)
  set(zumedo_package_python python3-zumedo)
endif()
if(TARGET zumedo_sqlite)
  list(APPEND zumedo_components sqlite)
  set(zumedo_package_sqlite libsqlite3-mod-zumedo)
endif()

# The copyright file, in Debian's machine-readable format, from LICENSE: its copyright line and
# the licence text after it, each line indented, each blank line a ".".
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE zumedo_license_lines)
set(zumedo_copyright)
set(zumedo_license_text)
foreach(line IN LISTS zumedo_license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(zumedo_copyright "${CMAKE_MATCH_1}")
  elseif(zumedo_copyright AND (zumedo_license_text OR line))
    if(line)
      string(APPEND zumedo_license_text " ${line}\n")
    else()
      string(APPEND zumedo_license_text " .\n")
    endif()
  endif()
endforeach()
if(NOT zumedo_copyright OR NOT zumedo_license_text)
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\" followed by the licence")
endif()
string(STRIP "${zumedo_license_text}" zumedo_license_text)
set(zumedo_license_text " ${zumedo_license_text}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in ${zumedo_debian_dir}/copyright @ONLY)

# The changelog names the version that the packages carry.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog zumedo_changelog_head LIMIT_COUNT 1)
if(NOT zumedo_changelog_head MATCHES "^zumedo \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog begins with \"${zumedo_changelog_head}\", not "
                      "with an entry for zumedo ${PROJECT_VERSION}")
endif()

# The changelog and the manual page, compressed as Debian wants them: gzip -9, without a name
# or a time stamp, so that the packages come out the same from the same sources.
function(zumedo_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
zumedo_gzip(${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${zumedo_debian_dir}/changelog.gz)
zumedo_gzip(${CMAKE_SOURCE_DIR}/docs/zumedo.1 ${zumedo_debian_dir}/zumedo.1.gz)
add_custom_target(zumedo_debian_files ALL
  DEPENDS ${zumedo_debian_dir}/changelog.gz ${zumedo_debian_dir}/zumedo.1.gz)

install(FILES ${zumedo_debian_dir}/zumedo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT program)
foreach(component IN LISTS zumedo_components)
  install(FILES ${zumedo_debian_dir}/copyright ${zumedo_debian_dir}/changelog.gz
          DESTINATION ${zumedo_doc_root}/${zumedo_package_${component}} COMPONENT ${component})
endforeach()

# cpack strips the program and the shared objects; the static library keeps its symbols and
# loses its debugging sections only.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --enable-deterministic-archives
                            --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:zumedo_core>\"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"strip of $<TARGET_FILE_NAME:zumedo_core> failed\")
    endif()
  endif()" COMPONENT development)

# The fields of the packages.
set(CPACK_PACKAGE_NAME "zumedo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "the zumedo developers")
set(CPACK_PACKAGE_CONTACT "${zumedo_maintainer}")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${zumedo_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${zumedo_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SOURCE "zumedo")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

find_program(ZUMEDO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT ZUMEDO_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "ZUMEDO_PACKAGING needs dpkg-shlibdeps (Debian: dpkg-dev)")
endif()

# A description: the summary, then the lines of the long description, with "." between
# paragraphs. cpack indents each line by a space and writes " ." for an empty one.
set(zumedo_about
  "zumedo sorts the lines of a text file, such as a word list or a dictionary,"
  "in Esperanto alphabetical order, in which each of the six letters with a"
  "circumflex or a breve follows its base letter: c, c^ (c circumflex), d."
  "It reads these letters in the caret notation (c^), the x-convention (cx),"
  "the FOX character set, UTF-8 and Latin-3, and writes every line back in the"
  "notation it came in.")
function(zumedo_description component summary)
  set(text "${summary}")
  foreach(line IN LISTS ARGN)
    if(line STREQUAL ".")
      set(line "")
    endif()
    string(APPEND text "\n${line}")
  endforeach()
  set(CPACK_DEBIAN_${component}_DESCRIPTION "${text}" PARENT_SCOPE)
endfunction()

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME "zumedo")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION "text")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
zumedo_description(PROGRAM "sort lines in Esperanto alphabetical order" ${zumedo_about}
  "It can also sort in byte order, reverse the order, take the sort key from a"
  "column or up to a delimiter, and merge repeated lines, with or without a"
  "count.")

# The library's package has a shlibs file and activates the ldconfig trigger; its dependencies
# come from dpkg-shlibdeps when cpack runs (cmake/debian/cpack-project.cmake.in), since cpack's
# own run of it would add maintainer scripts that call ldconfig.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "libzumedo0")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION "libs")
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/shlibs.in ${zumedo_debian_dir}/shlibs @ONLY)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${zumedo_debian_dir}/shlibs ${CMAKE_SOURCE_DIR}/cmake/debian/triggers)
zumedo_description(LIBRARY "Esperanto alphabetical order - shared library" ${zumedo_about}
  "."
  "This package holds the C library libzumedo.so.0: sort keys whose byte order"
  "is the Esperanto order, comparisons, conversions between the notations and"
  "whole sorts, as the program makes them.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "libzumedo-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libzumedo0 (= ${PROJECT_VERSION})")
zumedo_description(DEVELOPMENT "Esperanto alphabetical order - development files" ${zumedo_about}
  "."
  "This package holds what building against the library needs: the header"
  "zumedo/zumedo.h, the static library, the CMake package zumedo (target"
  "zumedo::zumedo), the pkg-config file zumedo and the description of the sort"
  "key format.")

if(TARGET zumedo_python)
  # The module is built for one version of Python 3, the one of Python3_EXECUTABLE.
  execute_process(COMMAND ${Python3_EXECUTABLE} -c
                          "import sys; print('%d.%d %d.%d' % (sys.version_info[0], sys.version_info[1], sys.version_info[0], sys.version_info[1] + 1))"
                  OUTPUT_VARIABLE zumedo_python_versions OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT zumedo_python_versions MATCHES "^([0-9.]+) ([0-9.]+)$")
    message(FATAL_ERROR "The version of ${Python3_EXECUTABLE} is unknown")
  endif()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "python3-zumedo")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION "python")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${CMAKE_MATCH_1}~), python3 (<< ${CMAKE_MATCH_2})")
  # zumedo.dask alone needs Dask.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
  zumedo_description(PYTHON "Esperanto alphabetical order for Python 3" ${zumedo_about}
    "."
    "This package holds the Python module zumedo: sort keys for sorted(key=...),"
    "comparisons, conversions between the notations and sorts of whole lists;"
    "and zumedo.dask, which sorts and counts the lines of Dask bags and, as"
    "python3 -m zumedo.dask, text files on a Dask cluster.")
endif()

if(TARGET zumedo_sqlite)
  set(CPACK_DEBIAN_SQLITE_PACKAGE_NAME "libsqlite3-mod-zumedo")
  set(CPACK_DEBIAN_SQLITE_PACKAGE_SECTION "libs")
  set(CPACK_DEBIAN_SQLITE_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_SQLITE_PACKAGE_ENHANCES "libsqlite3-0")
  zumedo_description(SQLITE "SQLite extension for Esperanto alphabetical order" ${zumedo_about}
    "."
    "This package holds a loadable SQLite extension with two collations, one for"
    "texts in UTF-8 and one for the x-convention, for ORDER BY, comparisons and"
    "indexes.")
endif()

file(WRITE ${zumedo_debian_dir}/control "")
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/cpack-project.cmake.in
               ${zumedo_debian_dir}/cpack-project.cmake.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/CPackProject.cmake
     INPUT ${zumedo_debian_dir}/cpack-project.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackProject.cmake)

include(CPack)
