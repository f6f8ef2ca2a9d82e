# Tests of a cross build: GoogleTest built for the target, and the wine
# prefix in which the emulator runs the test programs.
if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()

# The host's GoogleTest libraries cannot be linked. Build Debian's sources
# (libgtest-dev) with the cross compiler instead, and let the unchanged
# find_package(GTest) in tests/ resolve to these targets (GTest::gtest,
# GTest::gtest_main, GTest::gmock, GTest::gmock_main).
if(NOT TARGET GTest::gtest_main)
    set(COPYRECORDS_GTEST_SOURCE_DIR /usr/src/googletest
        CACHE PATH "GoogleTest sources built for cross builds (Debian's libgtest-dev)")
    if(NOT EXISTS ${COPYRECORDS_GTEST_SOURCE_DIR}/CMakeLists.txt)
        message(FATAL_ERROR "No GoogleTest sources in ${COPYRECORDS_GTEST_SOURCE_DIR}: install libgtest-dev")
    endif()
    set(INSTALL_GTEST OFF)
    add_subdirectory(${COPYRECORDS_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                     EXCLUDE_FROM_ALL SYSTEM)
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
         "# Written by CrossTests.cmake: the targets are part of this build.\n")
endif()

# Creating a wine prefix takes longer than test discovery may, so the build
# creates it (once; later builds only find it ready).
if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine-run\\.sh$" AND NOT TARGET wine_prefix)
    get_filename_component(_scripts ${CMAKE_CROSSCOMPILING_EMULATOR} DIRECTORY)
    add_custom_target(wine_prefix ALL COMMAND ${_scripts}/wine-setup.sh VERBATIM)
    unset(_scripts)
endif()
