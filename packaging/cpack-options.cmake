# packaging/cpack-options.cmake - read by cpack for each generator: the
# Debian package needs a real maintainer (CORV_MAINTAINER when configured,
# else DEBFULLNAME and DEBEMAIL at package time, as Debian's own tools take
# them) and the shared door.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(corv_maintainer "${CPACK_CORV_MAINTAINER}")
  if(NOT corv_maintainer AND DEFINED ENV{DEBEMAIL})
    if("$ENV{DEBEMAIL}" MATCHES "<" OR NOT DEFINED ENV{DEBFULLNAME})
      set(corv_maintainer "$ENV{DEBEMAIL}")
    else()
      set(corv_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
    endif()
  endif()
  if(NOT corv_maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
    message(FATAL_ERROR "The Debian package needs its maintainer, \"Name <address>\": "
                        "configure with -DCORV_MAINTAINER='Your Name <you@your.domain>', "
                        "or set DEBFULLNAME and DEBEMAIL (now: \"${corv_maintainer}\").")
  endif()
  if(CPACK_CORV_STATIC_DOOR)
    message(FATAL_ERROR "The Debian package is built from the shared door: "
                        "configure a build with -DCORV_STATIC_DOOR=OFF for it.")
  endif()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${corv_maintainer}")
  set(CPACK_CORV_MAINTAINER "${corv_maintainer}")
endif()
