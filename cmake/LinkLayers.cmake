# The layering as the linker sees it: every object of a layer's library
# (whole archive), linked with the layers below it and with stubs of the
# declared upward entries alone, must leave no symbol undefined. This sees
# what the include check cannot: a call or a datum declared in a lower
# layer's header but defined above. One program per layer, built with the
# rest (target rtl_layer_links), so an upward reference fails the build.
#
# Linux only: on Windows the same objects would need the platform's
# libraries in the right order; the Linux check judges the same portable
# files, and the platform files of each side stay within their layer.
set(RTL_LAYER_STUBS_base error_entry.cpp halt.cpp)
set(RTL_LAYER_STUBS_textfile error_entry.cpp halt.cpp)
set(RTL_LAYER_STUBS_errors halt.cpp)
set(RTL_LAYER_STUBS_driver)

add_custom_target(rtl_layer_links ALL)
foreach(layer IN LISTS RTL_LAYERS)
    list(TRANSFORM RTL_LAYER_STUBS_${layer} PREPEND ${CMAKE_CURRENT_LIST_DIR}/layer_stubs/
         OUTPUT_VARIABLE stubs)
    set(target rtl_layer_link_${layer})
    add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/layer_stubs/main.cpp ${stubs})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    # The layers below come with the library's own link interface.
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,rtl_${layer}>")
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                               ${CMAKE_BINARY_DIR}/layer_links)
    add_dependencies(rtl_layer_links ${target})
endforeach()
