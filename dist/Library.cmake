# The shared library libbindcheck.so.<major> for other programs: the directory-client
# library (session, data model, searches, entry I/O, the certificate check and the
# interaction seam), with its public headers, a CMake package (find_package(bindcheck),
# target bindcheck::bindcheck) and a pkg-config file. The programs link the same code
# statically.
include(CMakePackageConfigHelpers)

set(BINDCHECK_SOVERSION 0)
target_compile_definitions(bindcheck_library PRIVATE BINDCHECK_VERSION="${PROJECT_VERSION}")
# Every object of the layers goes in (whole archives); linking them again brings their own libraries.
# NOTE: not $<LINK_LIBRARY:WHOLE_ARCHIVE>, which refuses the same archives coming again as dependencies.
set(bindcheck_layers bc_ldap bc_ui bc_wldap bc_crypt bc_text bc_text_collation bc_vcl)
set(bindcheck_archives)
foreach(layer ${bindcheck_layers})
  list(APPEND bindcheck_archives $<TARGET_FILE:${layer}>)
endforeach()
target_link_libraries(bindcheck_library PRIVATE bc_warnings -Wl,--whole-archive ${bindcheck_archives}
                                                -Wl,--no-whole-archive ${bindcheck_layers})
# Every symbol resolved within the library and what it links; a sanitizer's runtime comes
# with the program, so sanitized builds leave it open.
if(NOT BINDCHECK_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  target_link_options(bindcheck_library PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(bindcheck_library PROPERTIES OUTPUT_NAME bindcheck EXPORT_NAME bindcheck VERSION ${PROJECT_VERSION} SOVERSION ${BINDCHECK_SOVERSION})
# Users include <bindcheck/bindcheck.h>; in the build tree it lies beside the export header.
configure_file(dist/library/bindcheck.h ${PROJECT_BINARY_DIR}/include/bindcheck/bindcheck.h COPYONLY)
target_include_directories(bindcheck_library PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/bindcheck> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(bindcheck_library PUBLIC cxx_std_20)

# The public headers keep their folders under include/bindcheck/, so that they find each other.
set(bindcheck_headers
  ldap/LDAPClasses.h ldap/Session.h ldap/Model.h ldap/Events.h ldap/ChangeEvent.h ldap/OwnerWord.h
  platform/vcl/Exceptions.h platform/vcl/Secret.h platform/vcl/SecretPages.h platform/vcl/Events.h platform/vcl/Interaction.h
  platform/vcl/MessageForm.h platform/text/LastError.h platform/crypt/Crypt.h platform/wldap/Wldap.h
  platform/wldap/LdapNamesBegin.h platform/wldap/LdapNamesEnd.h)

# The reference, from the public headers, built by a test that fails on any Doxygen warning.
find_program(DOXYGEN doxygen)
if(DOXYGEN AND BINDCHECK_BUILD_TESTS)
  set(bindcheck_doc_inputs "${PROJECT_SOURCE_DIR}/dist/library/mainpage.md ${PROJECT_SOURCE_DIR}/dist/library/bindcheck.h")
  foreach(header ${bindcheck_headers})
    string(APPEND bindcheck_doc_inputs " ${PROJECT_SOURCE_DIR}/${header}")
  endforeach()
  configure_file(dist/library/Doxyfile.in ${PROJECT_BINARY_DIR}/doc/Doxyfile @ONLY)
  add_test(NAME library_docs COMMAND ${DOXYGEN} ${PROJECT_BINARY_DIR}/doc/Doxyfile)
endif()

if(NOT BINDCHECK_INSTALL_LIBRARY)
  return()
endif()
foreach(header ${bindcheck_headers})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bindcheck/${folder} COMPONENT development)
endforeach()
install(FILES dist/library/bindcheck.h ${PROJECT_BINARY_DIR}/include/bindcheck/Export.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bindcheck COMPONENT development)

install(TARGETS bindcheck_library EXPORT bindcheckTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
set(bindcheck_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/bindcheck)
install(EXPORT bindcheckTargets NAMESPACE bindcheck:: DESTINATION ${bindcheck_cmake_dir} COMPONENT development)
configure_package_config_file(dist/library/bindcheckConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/dist/library/bindcheckConfig.cmake
                              INSTALL_DESTINATION ${bindcheck_cmake_dir})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/dist/library/bindcheckConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/dist/library/bindcheckConfig.cmake
              ${PROJECT_BINARY_DIR}/dist/library/bindcheckConfigVersion.cmake
        DESTINATION ${bindcheck_cmake_dir} COMPONENT development)
configure_file(dist/library/bindcheck.pc.in ${PROJECT_BINARY_DIR}/dist/library/bindcheck.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dist/library/bindcheck.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
