# Run by cpack on the staged files of the Debian package, before packing:
# what Debian's policy asks of a package's files, on top of what
# cmake --install gives everywhere. The licence becomes the copyright file,
# the manual page is compressed, the package gets its changelog, and the
# overrides say why the program is static and unstripped.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT EXISTS "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
    # Older cpack stages below a folder named after the package.
    file(GLOB root LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
endif()
set(usr "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")

file(RENAME "${doc}/LICENSE" "${doc}/copyright")

# gzip -9n: the same bytes on every build (no name, no time in the header).
function(copyrecords_gzip file)
    execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${file} failed")
    endif()
endfunction()
copyrecords_gzip("${usr}/share/man/man1/copyrecords.1")

# SOURCE_DATE_EPOCH, where set, fixes the date.
string(TIMESTAMP when "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
    "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
    " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${when}\n")
copyrecords_gzip("${doc}/changelog")

file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
file(WRITE "${usr}/share/lintian/overrides/${CPACK_PACKAGE_NAME}"
    "# The failure report reads the program's own line table and prints its\n"
    "# code addresses as 8 digits: the program is linked statically, so all of\n"
    "# its code lies at the fixed base, and is never stripped.\n"
    "${CPACK_PACKAGE_NAME}: statically-linked-binary\n"
    "${CPACK_PACKAGE_NAME}: unstripped-binary-or-object\n")
