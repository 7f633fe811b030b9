# Run by cpack before it packs: a build configured for another install prefix than the
# package's names the wrong documentation directory in its --help.
if(NOT CPACK_BOARD_CONFIGURED_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(WARNING "The package installs into ${CPACK_PACKAGING_INSTALL_PREFIX}, but --help "
                  "names ${CPACK_BOARD_CONFIGURED_DOCDIR}: configure with "
                  "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX} before packing")
endif()
