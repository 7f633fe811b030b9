# The Debian package, built by CPack: `cmake --build build --target package`, or
# `cmake --workflow --preset package` for a stripped release build in build-package/.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${BOARD_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Board Listing Tools Team")
set(CPACK_PACKAGE_CONTACT "Board Listing Tools Team <maintainers@board-listing-tools.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rebuild and clear the headers of BBS file listings")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Two tools for system operators who keep a bulletin board's files on a\n"
    "Linux host. talven gives every file-directory listing of one conference a\n"
    "fresh coloured header with the area's file and byte totals, and writes the\n"
    "conference's main listing with the grand totals; sorvik strips those\n"
    "headers again, keeping the previous content in a backup. pcbview shows the\n"
    "listings with their colour codes on a terminal, as plain text or as an HTML\n"
    "page.\n"
    "\n"
    "The files come out byte for byte as the board expects them: code page 437,\n"
    "CR LF line ends and the board's colour codes. No listing is ever lost:\n"
    "every listing is backed up on disk before it is rewritten.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The programs' --help names the documentation directory of the install prefix they were
# configured with; a package of a build for another prefix would name the wrong one.
# Only packing says so (check-prefix.cmake runs when cpack does): a build that is only
# built, tested or installed with cmake --install is right as it is.
set(CPACK_BOARD_CONFIGURED_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_BOARD_CONFIGURED_DOCDIR ${CMAKE_INSTALL_FULL_DOCDIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/check-prefix.cmake)
set(CPACK_STRIP_FILES ON)
# After the strip, the sections that only name the compiler go too.
set(CPACK_BOARD_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/drop-note-sections.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies come from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build/" "/build-[^/]*/" "/bench-out/")

include(CPack)
