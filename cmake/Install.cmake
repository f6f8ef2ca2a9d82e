# What cmake --install puts where: the program, its manual page and its
# documents (the component "program"), and on Linux the run-time layer for
# programs of one's own (the component "dev", InstallRtl.cmake). A Windows
# program is unpacked and run from one folder, so there everything lies side
# by side, and the texts get CR LF line ends and the .txt name that Windows
# opens.

include(GNUInstallDirs)

# The report of a failure reads the program's own line table to name the
# statement, so the program is installed exactly as built: never stripped
# (no install/strip, no CPACK_STRIP_FILES). On Linux it is linked
# statically (COPYRECORDS_STATIC), so it needs no run-time path and no
# library beside it.
if(WIN32)
    install(TARGETS copyrecords RUNTIME DESTINATION . COMPONENT program)
else()
    install(TARGETS copyrecords RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
endif()

configure_file(res/copyrecords.1.in ${CMAKE_BINARY_DIR}/copyrecords.1 @ONLY)

# A copy of a text file with CR LF line ends, rewritten only when it changes.
function(copyrecords_crlf_copy source destination)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    set(old "")
    if(EXISTS ${destination})
        file(READ ${destination} old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE ${destination} "${text}")
    endif()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

if(WIN32)
    copyrecords_crlf_copy(${PROJECT_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/README.txt)
    copyrecords_crlf_copy(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt)
    install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .
            COMPONENT program)
else()
    install(FILES ${CMAKE_BINARY_DIR}/copyrecords.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT program)
    install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
    include(${CMAKE_CURRENT_LIST_DIR}/InstallRtl.cmake)
endif()
