# Collects the sources of the given directories for this platform: a file
# named *_posix.cpp or *_win32.cpp belongs to that platform only.
function(rtl_sources out)
    set(result)
    foreach(dir IN LISTS ARGN)
        file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND result ${found})
    endforeach()
    list(FILTER result EXCLUDE REGEX "_${OTHER_PLATFORM_SUFFIX}\\.cpp$")
    set(${out} ${result} PARENT_SCOPE)
endfunction()
