# Run by cpack once the package's tree is staged (CPACK_PRE_BUILD_SCRIPTS): Debian keeps manual
# pages gzipped, with no name or time in the header.
file(GLOB pages "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/man*/*.[1-9]")
if(NOT pages)
  message(FATAL_ERROR "no manual pages staged under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE gz)
  if(NOT gz EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${page}")
  endif()
endforeach()
