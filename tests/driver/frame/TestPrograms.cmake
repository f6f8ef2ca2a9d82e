# test_programs(PREFIX SOURCE ENTRY...): one small program inside the process
# frame per entry "Scenario" or "Scenario:Arg", named PREFIX_Scenario or
# PREFIX_Scenario_Arg and built from SOURCE with SCENARIO and SCENARIO_ARG.
# Like the real main procedure, the programs are built without optimisation,
# so every call in them stays a call. The targets are listed in
# PREFIX_TARGETS.
function(test_programs prefix source)
    set(targets)
    foreach(entry IN LISTS ARGN)
        string(REPLACE ":" ";" parts "${entry}")
        list(GET parts 0 scenario)
        list(LENGTH parts count)
        set(arg 0)
        if(count GREATER 1)
            list(GET parts 1 arg)
        endif()
        string(REPLACE ":" "_" name "${entry}")
        set(target ${prefix}_${name})
        add_executable(${target} ${source} $<TARGET_OBJECTS:process_entry>)
        target_link_libraries(${target} PRIVATE rtl)
        target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
        target_compile_definitions(${target} PRIVATE SCENARIO=${scenario} SCENARIO_ARG=${arg})
        target_compile_options(${target} PRIVATE -O0)
        list(APPEND targets ${target})
    endforeach()
    set(${prefix}_TARGETS ${targets} PARENT_SCOPE)
endfunction()

# test_harness(NAME SOURCES source... PROGRAMS target... [LABELS label
# filter...]): a GoogleTest program that runs the test programs, with the
# runner of tests/support, the code map and the report reader; LABELS as
# for labelled_tests.
function(test_harness name)
    cmake_parse_arguments(PARSE_ARGV 1 H "" "" "SOURCES;PROGRAMS;LABELS")
    set(raise_dir ${CMAKE_SOURCE_DIR}/tests/errors/raise)
    add_executable(${name} ${H_SOURCES} ${raise_dir}/code_map.cpp ${raise_dir}/report_text.cpp)
    target_include_directories(${name} PRIVATE ${raise_dir})
    target_link_libraries(${name} PRIVATE test_support GTest::gtest_main)
    # The real program, for the harnesses that also run it.
    target_compile_definitions(${name} PRIVATE
        COPYRECORDS_DEFAULT_PROGRAM="$<TARGET_FILE:copyrecords>"
        TEST_PROGRAM_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    add_dependencies(${name} ${H_PROGRAMS})
    labelled_tests(${name} LABELS ${H_LABELS})
endfunction()
