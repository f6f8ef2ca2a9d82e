# The run-time layer for programs of one's own: the install component "dev"
# with the public headers below include/copyrecords/, the four layer
# libraries and the process entry below lib/copyrecords-rtl/, the CMake
# package copyrecords-rtl (imported target copyrecords::rtl) and the
# pkg-config file copyrecords-rtl.pc. Linux only: the Windows ZIP stays the
# program alone.

include(CMakePackageConfigHelpers)

# What a program on the layer calls: text files and their operations, the
# standard files, I/O results, exceptions, protected blocks and the raise,
# the exception classes and messages, Halt and the start-up contract. The
# line-table decoder, the executable readers and the platform layers stay
# inside; so do the integer conversions, which the text operations wrap.
# These headers include only each other, by "../layer/file".
set(RTL_PUBLIC_HEADERS
    base/ansistring.hpp base/frames.hpp base/halt.hpp base/ioresult.hpp base/shortstring.hpp
    textfile/fileheader.hpp textfile/stdio.hpp textfile/textio.hpp textfile/textrec.hpp
    errors/except.hpp errors/exceptions.hpp errors/messages.hpp errors/objects.hpp
    errors/reports.hpp
    driver/exit.hpp driver/program.hpp driver/units.hpp)

# The project's name as the one include prefix: <copyrecords/textfile/textrec.hpp>
# names the system and the layer, and leaves base/, errors/ ... off the top
# of a consumer's include path.
set(RTL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR})
# A folder of its own: the libraries keep their names from the tree and put
# nothing as generic as librtl_base.a beside the system's libraries.
# Where the system has a multiarch folder (Debian's lib/x86_64-linux-gnu),
# the package goes there: that is where pkg-config looks, for a cross build
# too, and find_package does as well. GNUInstallDirs picks it only for the
# prefix /usr, not for /usr/local, where a build is configured that cpack
# then stages below /usr.
set(RTL_ARCH_LIB_DIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
    set(RTL_ARCH_LIB_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(RTL_LIB_DIR ${RTL_ARCH_LIB_DIR}/copyrecords-rtl)
set(RTL_CMAKE_DIR ${RTL_ARCH_LIB_DIR}/cmake/copyrecords-rtl)
set(RTL_PKGCONFIG_DIR ${RTL_ARCH_LIB_DIR}/pkgconfig)

foreach(header IN LISTS RTL_PUBLIC_HEADERS)
    cmake_path(GET header PARENT_PATH folder)
    install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
            DESTINATION ${RTL_INCLUDE_DIR}/copyrecords/${folder} COMPONENT dev)
endforeach()
foreach(layer IN LISTS RTL_LAYERS)
    install(TARGETS rtl_${layer} ARCHIVE DESTINATION ${RTL_LIB_DIR} COMPONENT dev)
endforeach()
install(FILES $<TARGET_OBJECTS:process_entry> DESTINATION ${RTL_LIB_DIR} RENAME process_entry.o
        COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/copyrecords-dev
        COMPONENT dev)

# What every program on the layer must be built with, as the tree builds its
# own: trapping instructions as throw points (the fault of a guarded part
# reaches its block); frame pointers, since the reports walk the frame chain
# through the program's code; no PIE and the static link, so that every code
# address lies at the fixed base in 32 bits, and so that InOutRes's
# local-exec model, fixed on its declaration, holds (an executable's own
# thread-local data). Sanitizers of the layer's build must be linked in too.
set(RTL_USAGE_COMPILE_OPTIONS -fno-omit-frame-pointer -fno-pie)
if(COPYRECORDS_NON_CALL_EXCEPTIONS)
    list(PREPEND RTL_USAGE_COMPILE_OPTIONS -fnon-call-exceptions)
endif()
set(RTL_USAGE_LINK_OPTIONS -no-pie)
if(COPYRECORDS_STATIC)
    list(APPEND RTL_USAGE_LINK_OPTIONS -static)
endif()
if(COPYRECORDS_SANITIZE)
    list(APPEND RTL_USAGE_LINK_OPTIONS -fsanitize=address,undefined)
endif()
# The layers, uppermost first: the order of the link, whose group also
# resolves the two calls that run upward (the error entry and Halt).
set(RTL_LINK_ORDER ${RTL_LAYERS})
list(REVERSE RTL_LINK_ORDER)
list(JOIN RTL_LINK_ORDER " " RTL_LINK_ORDER_WORDS)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/copyrecords-rtl-config.cmake.in
    ${CMAKE_BINARY_DIR}/package/copyrecords-rtl-config.cmake
    INSTALL_DESTINATION ${RTL_CMAKE_DIR}
    PATH_VARS RTL_INCLUDE_DIR RTL_LIB_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/copyrecords-rtl-config-version.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/copyrecords-rtl-config.cmake
              ${CMAKE_BINARY_DIR}/package/copyrecords-rtl-config-version.cmake
        DESTINATION ${RTL_CMAKE_DIR} COMPONENT dev)

# The pkg-config file finds the prefix from its own place, as the CMake
# package does, so the package works wherever the files were put.
file(RELATIVE_PATH RTL_PC_PREFIX /prefix/${RTL_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" RTL_PC_PREFIX "${RTL_PC_PREFIX}")
list(TRANSFORM RTL_LINK_ORDER PREPEND -lrtl_ OUTPUT_VARIABLE libs)
list(JOIN libs " " RTL_PC_LIBS)
list(JOIN RTL_USAGE_COMPILE_OPTIONS " " RTL_PC_CFLAGS)
list(JOIN RTL_USAGE_LINK_OPTIONS " " RTL_PC_LINK_OPTIONS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyrecords-rtl.pc.in
               ${CMAKE_BINARY_DIR}/package/copyrecords-rtl.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/copyrecords-rtl.pc DESTINATION ${RTL_PKGCONFIG_DIR}
        COMPONENT dev)
unset(libs)
