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
# Libraries come from the binaries; Qt's platform plugins and its SVG plugins (for the window's
# icon) are loaded at run time, so dpkg-shlibdeps cannot see that the window needs them. The SVG
# plugins are in libqt6svg6 on Debian 12 and in qt6-svg-plugins on later releases.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(BINDCHECK_BUILD_WINDOW)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-svg-plugins | libqt6svg6")
endif()
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "ca-certificates")

# Three packages: the programs (linked statically), the run-time library and what building
# against it takes (headers, CMake and pkg-config files).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs)
if(BINDCHECK_INSTALL_LIBRARY)
  list(APPEND CPACK_COMPONENTS_ALL library development)
endif()
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME bindcheck)
set(CPACK_DEBIAN_PROGRAMS_FILE_NAME DEB-DEFAULT)
# NOTE: CPack puts the one summary above the description of each package.
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libbindcheck${BINDCHECK_SOVERSION})
set(CPACK_DEBIAN_LIBRARY_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS "ca-certificates")
set(bindcheck_library_text
    "libbindcheck is the C++ directory-client library of bindcheck, over libldap,
OpenSSL and ICU: a session that connects (plain, StartTLS or SSL, with its own
check of the server's certificate) and binds, paged searches, entries whose
attributes and values track pending changes, and write-back that sends only
what changed.")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "${bindcheck_library_text}\n\nThis package holds the shared library.")
# lintian asks for the ldconfig trigger; CPack's own scripts call ldconfig as well (a warning).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/dist/library/triggers")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libbindcheck-dev)
set(CPACK_DEBIAN_DEVELOPMENT_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libbindcheck${BINDCHECK_SOVERSION} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "${bindcheck_library_text}\n\nThis package holds the headers, the CMake package (find_package(bindcheck))
and the pkg-config file.")
# The library's package says which version of it a program needs (shlibs) and runs ldconfig.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

include(CPack)
