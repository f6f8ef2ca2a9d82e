# The run-time layer: one static library per layer, each linked only to the
# layer below it (base <- textfile <- errors <- driver). Every source is named
# here; a pair *_posix.cpp / *_win32.cpp is named once with PLATFORM_SUFFIX.
# The main procedure (driver/copyrecords.cpp) and the process entry
# (driver/process_entry.cpp) are the programs' own, not the library's.
set(RTL_LAYERS base textfile errors driver)
set(RTL_base_SOURCES ansistring.cpp cpu.cpp frames.cpp heap.cpp ioresult.cpp reserve_stack.cpp
    reserve_stack_${PLATFORM_SUFFIX}.cpp stack.cpp)
set(RTL_textfile_SOURCES
    do_open.cpp intconv.cpp platform.cpp platform_${PLATFORM_SUFFIX}.cpp stdio.cpp textio.cpp
    textrec.cpp untyped.cpp)
set(RTL_errors_SOURCES
    errorclasses.cpp except.cpp exceptions.cpp faults.cpp faults_${PLATFORM_SUFFIX}.cpp ioresult.cpp
    messages.cpp msgformat.cpp objects.cpp reports.cpp)
# Backtrace lines, a room of the errors layer: the executable readers and,
# in dwarf/, the line-table decoder.
set(RTL_lineinfo_SOURCES
    crc32.cpp elf_reader.cpp exefile.cpp exeprocs.cpp exeprocs_${PLATFORM_SUFFIX}.cpp lineinfo.cpp
    module_${PLATFORM_SUFFIX}.cpp pecoff.cpp)
set(RTL_dwarf_SOURCES abbrevs.cpp forms.cpp line_program.cpp lookup.cpp names.cpp ranges.cpp
    units.cpp)
list(TRANSFORM RTL_dwarf_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/errors/lineinfo/dwarf/
     OUTPUT_VARIABLE RTL_DWARF_SOURCES)
list(TRANSFORM RTL_dwarf_SOURCES PREPEND lineinfo/dwarf/)
list(TRANSFORM RTL_lineinfo_SOURCES PREPEND lineinfo/)
list(APPEND RTL_errors_SOURCES ${RTL_lineinfo_SOURCES} ${RTL_dwarf_SOURCES})
set(RTL_driver_SOURCES entry.cpp exit.cpp modules.cpp process_${PLATFORM_SUFFIX}.cpp system.cpp
    units.cpp)

# rtl_libraries(NAME): the libraries NAME_base ... NAME_driver, and NAME, the
# one that programs link. The layers below call up into two documented
# places only, the error entry (defined in errors) and Halt (in driver), so a
# program's link searches the four archives as one group.
function(rtl_libraries name)
    set(below)
    set(group)
    foreach(layer IN LISTS RTL_LAYERS)
        list(TRANSFORM RTL_${layer}_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/${layer}/
             OUTPUT_VARIABLE sources)
        add_library(${name}_${layer} STATIC ${sources})
        target_include_directories(${name}_${layer} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        # A processor fault becomes an exception at the faulting instruction, so
        # every instruction that can trap must be a throw point, in the library
        # and in every program built on it.
        if(COPYRECORDS_NON_CALL_EXCEPTIONS)
            target_compile_options(${name}_${layer} PUBLIC -fnon-call-exceptions)
        endif()
        if(below)
            target_link_libraries(${name}_${layer} PUBLIC ${name}_${below})
        endif()
        if(TARGET rtl_layer_check)
            add_dependencies(${name}_${layer} rtl_layer_check)
        endif()
        set(below ${layer})
        list(PREPEND group ${name}_${layer})
    endforeach()
    list(JOIN group "," group)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE "$<LINK_GROUP:RESCAN,${group}>")
    if(DEFINED RTL_PLATFORM_LIBS)
        target_link_libraries(${name} INTERFACE ${RTL_PLATFORM_LIBS})
    endif()
endfunction()

# The include graph runs one way: a file of a layer includes only its own
# layer's headers and those below. Checked before the libraries are built,
# and again as the test "layers".
file(GLOB_RECURSE RTL_ALL_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.hpp
     ${PROJECT_SOURCE_DIR}/src/*.cpp)
list(JOIN RTL_LAYERS "," layers)
set(RTL_LAYER_CHECK ${CMAKE_COMMAND} -DRTL_SOURCE_DIR=${PROJECT_SOURCE_DIR}/src
    -DRTL_LAYERS=${layers} -P ${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake)
unset(layers)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/layers.checked
    COMMAND ${RTL_LAYER_CHECK}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layers.checked
    DEPENDS ${RTL_ALL_FILES} ${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake
    COMMENT "Checking that no include in src/ runs upward"
    VERBATIM)
add_custom_target(rtl_layer_check ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.checked)
