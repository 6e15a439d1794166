# packaging/cpack-debian-files.cmake - run by cpack after it has installed
# the package's files into its staging directory: the files only a Debian
# package has, the changelog (with the package's maintainer) as
# share/doc/corvane-store/changelog.Debian.gz and lintian's overrides.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
  set(CORV_VERSION "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  set(CORV_MAINTAINER "${CPACK_CORV_MAINTAINER}")
  configure_file("${CPACK_CORV_SOURCE_DIR}/packaging/changelog.in"
                 "${usr}/share/doc/corvane-store/changelog.Debian" @ONLY)
  execute_process(COMMAND gzip -9nf "${usr}/share/doc/corvane-store/changelog.Debian"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of the changelog failed")
  endif()
  configure_file("${CPACK_CORV_SOURCE_DIR}/packaging/lintian-overrides"
                 "${usr}/share/lintian/overrides/corvane-store" COPYONLY)
endif()
