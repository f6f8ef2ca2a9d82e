# What a Windows program of the system carries besides its code: the icon
# group "MAINICON", the manifest and the version information of res/,
# compiled with windres into an object of the program, and a 16 MiB stack
# reserve in its header. The manifest and the version header are written
# from the project's version, which Windows wants in four parts. A custom
# command rather than CMake's RC language, so that the compile options of
# C++ never reach windres.

set(COPYRECORDS_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../res)
cmake_path(NORMAL_PATH COPYRECORDS_RESOURCE_DIR)
if(NOT CMAKE_RC_COMPILER)
    find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLET}-windres windres REQUIRED)
endif()

set(COPYRECORDS_VERSION_PARTS ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR})
foreach(part PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
        list(APPEND COPYRECORDS_VERSION_PARTS 0)
    else()
        list(APPEND COPYRECORDS_VERSION_PARTS ${PROJECT_VERSION_${part}})
    endif()
endforeach()
list(JOIN COPYRECORDS_VERSION_PARTS "." COPYRECORDS_VERSION_QUAD)
list(JOIN COPYRECORDS_VERSION_PARTS "," COPYRECORDS_VERSION_COMMAS)
set(COPYRECORDS_GENERATED_RESOURCE_DIR ${CMAKE_BINARY_DIR}/res)
configure_file(${COPYRECORDS_RESOURCE_DIR}/copyrecords.manifest.in
               ${COPYRECORDS_GENERATED_RESOURCE_DIR}/copyrecords.manifest @ONLY)
configure_file(${COPYRECORDS_RESOURCE_DIR}/copyrecords_version.h.in
               ${COPYRECORDS_GENERATED_RESOURCE_DIR}/copyrecords_version.h @ONLY)

function(copyrecords_platform_program target)
    set(dir ${COPYRECORDS_RESOURCE_DIR})
    set(generated ${COPYRECORDS_GENERATED_RESOURCE_DIR})
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.o)
    add_custom_command(
        OUTPUT ${object}
        COMMAND ${CMAKE_RC_COMPILER} -I ${generated} -I ${dir} -O coff -i ${dir}/copyrecords.rc
                -o ${object}
        DEPENDS ${dir}/copyrecords.rc ${dir}/copyrecords.ico ${generated}/copyrecords.manifest
                ${generated}/copyrecords_version.h
        COMMENT "Compiling the resources of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${object})
    target_link_options(${target} PRIVATE -Wl,--stack,16777216)
endfunction()
