# What a Windows program of the system carries besides its code: the icon
# group "MAINICON" and the manifest of res/, compiled with windres into an
# object of the program, and a 16 MiB stack reserve in its header. A custom
# command rather than CMake's RC language, so that the compile options of
# C++ never reach windres.

set(COPYRECORDS_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../res)
cmake_path(NORMAL_PATH COPYRECORDS_RESOURCE_DIR)
if(NOT CMAKE_RC_COMPILER)
    find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLET}-windres windres REQUIRED)
endif()

function(copyrecords_platform_program target)
    set(dir ${COPYRECORDS_RESOURCE_DIR})
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.o)
    add_custom_command(
        OUTPUT ${object}
        COMMAND ${CMAKE_RC_COMPILER} -I ${dir} -O coff -i ${dir}/copyrecords.rc -o ${object}
        DEPENDS ${dir}/copyrecords.rc ${dir}/copyrecords.ico ${dir}/copyrecords.manifest
        COMMENT "Compiling the resources of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${object})
    target_link_options(${target} PRIVATE -Wl,--stack,16777216)
endfunction()
