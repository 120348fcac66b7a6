# Packaging: `cpack -G DEB` in a build tree makes a Debian package of the program and its
# manual page, the install component `program`; the library's components are not in it.

set(CPACK_PACKAGE_NAME "zumedo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "zumedo developers")
set(CPACK_PACKAGE_CONTACT "zumedo developers <zumedo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sort lines in Esperanto alphabetical order")
set(CPACK_PACKAGE_DESCRIPTION
  "zumedo sorts the lines of a text file, such as a word list or a dictionary,\n"
  "in Esperanto alphabetical order, in which each of the six letters with a\n"
  "circumflex or a breve follows its base letter: c, c^ (c circumflex), d.\n"
  "It reads these letters in the caret notation (c^), the x-convention (cx),\n"
  "the FOX character set, UTF-8 and Latin-3, and writes every line back in the\n"
  "notation it came in. It can also sort in byte order, reverse the order, take\n"
  "the sort key from a column or up to a delimiter, and merge repeated lines,\n"
  "with or without a count.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_PACKAGE_NAME "zumedo")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The summary goes on the first line of the Description field, this text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION "text")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")

# The shared libraries the program links decide the dependencies; without dpkg-shlibdeps
# (package dpkg-dev) the package names the C and C++ runtime libraries instead.
find_program(ZUMEDO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZUMEDO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME "zumedo")
set(CPACK_DEBIAN_PROGRAM_FILE_NAME DEB-DEFAULT)

include(CPack)
