# Run by CPack on the staged files before it builds the package: the programs are
# stripped already, and the .comment and .note sections the compiler leaves (its
# version, nothing the program uses) are removed as well, as Debian's own packages do.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
if(NOT programs)
  message(FATAL_ERROR "no programs staged in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(program ${programs})
  execute_process(
    COMMAND ${CPACK_BOARD_OBJCOPY} --remove-section=.comment --remove-section=.note ${program}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objcopy failed on ${program}: ${result}")
  endif()
endforeach()
