# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE). A Debian
# package's synopsis is the first line of its description: each component's
# description begins with its own, where cpack would put the project's one
# summary in front of both.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
endif()
