# Run by cpack on the staged files of the Debian packages, before packing:
# what Debian's policy asks of a package's files, on top of what
# cmake --install gives everywhere. In each package the licence becomes the
# copyright file and a changelog is added; in the program's the manual page
# is compressed and the overrides say why the program is static and
# unstripped.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

# gzip -9n: the same bytes on every build (no name, no time in the header).
function(copyrecords_gzip file)
    execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${file} failed")
    endif()
endfunction()

# SOURCE_DATE_EPOCH, where set, fixes the date.
string(TIMESTAMP when "%a, %d %b %Y %H:%M:%S +0000" UTC)

# Each component is staged in a folder of its own.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
    set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
    set(doc "${usr}/share/doc/${package}")

    file(RENAME "${doc}/LICENSE" "${doc}/copyright")
    file(WRITE "${doc}/changelog"
        "${package} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
        "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
        " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${when}\n")
    copyrecords_gzip("${doc}/changelog")

    if(component STREQUAL "program")
        copyrecords_gzip("${usr}/share/man/man1/copyrecords.1")
        file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
        file(WRITE "${usr}/share/lintian/overrides/${package}"
            "# The failure report reads the program's own line table and prints its\n"
            "# code addresses as 8 digits: the program is linked statically, so all of\n"
            "# its code lies at the fixed base, and is never stripped.\n"
            "${package}: statically-linked-binary\n"
            "${package}: unstripped-binary-or-object\n")
    endif()
endforeach()
