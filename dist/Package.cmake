# The Debian package (scripts/package): cpack -G DEB over the install rules.
set(BINDCHECK_PACKAGE_MAINTAINER "bindcheck maintainers <maintainers@users.noreply.c-seed-e7d511b8.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME bindcheck)
set(CPACK_PACKAGE_VENDOR "The bindcheck developers")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_CONTACT "${BINDCHECK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check whether an LDAP directory accepts a user's password")
set(CPACK_PACKAGE_DESCRIPTION
    "bindcheck binds to an LDAP server (Active Directory or OpenLDAP) as a service
account, finds the user's entry by a filter, reads it, then binds as that user
and reports line by line whether the password was accepted. It comes as a
window program (bindcheck) and a console program (bindcheck-cli) with exit
statuses for scripts. Passwords are never taken from the command line;
server certificates are checked and a doubtful one is shown.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BINDCHECK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from the binaries; Qt's platform plugins are loaded at run time, so
# dpkg-shlibdeps cannot see that the window needs them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(BINDCHECK_BUILD_WINDOW)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")

include(CPack)
