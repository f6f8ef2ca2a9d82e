# The packages, made by cpack from the install rules of Install.cmake: from
# one cpack -G DEB (or the "deb" package preset) a Debian package of each
# Linux component, copyrecords (the program) and copyrecords-dev (the
# run-time layer for programs of one's own); a ZIP of the Windows program
# (cpack -G ZIP, the "zip" preset).

set(CPACK_PACKAGE_NAME copyrecords)
set(CPACK_PACKAGE_VENDOR "the copyrecords authors")
set(COPYRECORDS_MAINTAINER "the copyrecords authors <maintainers@users.noreply.c-seed-ea45c4dc.example>"
    CACHE STRING "Name and address of the packages' maintainer")
set(CPACK_PACKAGE_CONTACT "${COPYRECORDS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${COPYRECORDS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# All of project()'s version, its fourth part too: CPack's default takes
# only the first three.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

# The Windows ZIP stays the program alone: the layer is packaged for Linux.
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_COMPONENTS_ALL program)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_COMPONENTS_ALL program dev)
endif()
set(CPACK_SOURCE_GENERATOR "")

# cpack installs what was built and builds nothing first: the packages hold
# only the program and its texts, and a package made by the tests must not
# start a build of its own build tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME copyrecords)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
# The first line of each is its synopsis (CPackProject.cmake).
string(CONCAT CPACK_DEBIAN_PROGRAM_DESCRIPTION
    "${PROJECT_DESCRIPTION}\n"
    "Reads whole numbers, one per line, from subor1.txt in the current directory,\n"
    "writes each again in plain decimal to subor2.txt and appends a line with\n"
    "their count. The first failed file operation stops the run with a report\n"
    "that names the failing statement.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME copyrecords-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
    "Run-time layer of copyrecords for programs of one's own\n"
    "Buffered text files with integer reading and writing, I/O results,\n"
    "exceptions with protected blocks and the unhandled-error report that\n"
    "names the failing statement from the program's own line table, and the\n"
    "process frame: headers, static libraries, the process entry, a CMake\n"
    "package (copyrecords-rtl) and a pkg-config file.")
# A program built on the layer links it statically, and with it the C and
# C++ libraries' static archives: the -dev package depends on the packages
# that hold the archives this compiler links (libstdc++ of its own version).
if(NOT WIN32)
    set(dev_depends "")
    foreach(archive libc.a libstdc++.a)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        file(REAL_PATH "${path}" path)
        execute_process(COMMAND dpkg-query -S "${path}" OUTPUT_VARIABLE owner
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
        if(NOT failed AND owner MATCHES "^([^:,]+)")
            list(APPEND dev_depends ${CMAKE_MATCH_1})
        endif()
    endforeach()
    list(JOIN dev_depends ", " CPACK_DEBIAN_DEV_PACKAGE_DEPENDS)
    unset(dev_depends)
endif()
# The architecture of the program built, not of the machine packing it.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
# The program of the default build is linked statically: it depends on no
# shared library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianLayout.cmake)

include(CPack)

# Both packages from the native build: the Debian package here, and the ZIP
# through the Windows preset's workflow in its own build directory.
if(NOT CMAKE_CROSSCOMPILING AND EXISTS ${PROJECT_SOURCE_DIR}/CMakePresets.json)
    add_custom_target(packages
        COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -G DEB
                -B ${CMAKE_BINARY_DIR}
        COMMAND ${CMAKE_COMMAND} --workflow --preset zip
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        COMMENT "Packing the Debian package and the Windows ZIP"
        VERBATIM)
    add_dependencies(packages copyrecords)
endif()
