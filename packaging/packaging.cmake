# How mdm-kelvarin is installed and packaged.
#
#   cmake --install BUILD     PREFIX/bin/mdm-kelvarin, PREFIX/share/man/man8/mdm-kelvarin.8 and, in
#                             PREFIX/share/mdm-kelvarin/, the LaunchDaemon and the extension
#                             attributes (extension-attributes/*.sh)
#   cpack (in BUILD)          on macOS an installer package (productbuild) that installs that tree
#                             and puts the LaunchDaemon in /Library/LaunchDaemons; elsewhere a
#                             .tar.gz of the same tree
#
# The LaunchDaemon, the extension attributes and the package's postinstall name the installed tool
# and its data folder, so they are made from templates with the prefix given when configuring
# (CMAKE_INSTALL_PREFIX, default /usr/local); `cmake --install --prefix` does not change them.
include(GNUInstallDirs)

set(KELVARIN_APP_SIGNING_IDENTITY "" CACHE STRING
    "Identity that signs the tool in the macOS package, e.g. \"Developer ID Application: ...\" (empty: unsigned)")
set(KELVARIN_INSTALLER_SIGNING_IDENTITY "" CACHE STRING
    "Identity that signs the macOS package, e.g. \"Developer ID Installer: ...\" (empty: unsigned)")

if(APPLE)
  list(LENGTH CMAKE_OSX_ARCHITECTURES kelvarin_arch_count)
  if(kelvarin_arch_count GREATER 1 AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "AppleClang")
    message(FATAL_ERROR "A universal build (CMAKE_OSX_ARCHITECTURES=${CMAKE_OSX_ARCHITECTURES}) "
                        "needs Apple's compiler; this is ${CMAKE_CXX_COMPILER_ID}.")
  endif()
endif()

set(KELVARIN_TOOL "${CMAKE_INSTALL_FULL_BINDIR}/mdm-kelvarin")
set(KELVARIN_DATADIR "${CMAKE_INSTALL_FULL_DATADIR}/mdm-kelvarin")
set(KELVARIN_PACKAGING_DIR "${PROJECT_BINARY_DIR}/packaging")
set(KELVARIN_LAUNCH_DAEMON "${KELVARIN_PACKAGING_DIR}/com.brimol.mdm-kelvarin.plist")
set(KELVARIN_EXTENSION_ATTRIBUTES_DIR "${KELVARIN_PACKAGING_DIR}/extension-attributes")

configure_file(${CMAKE_CURRENT_LIST_DIR}/com.brimol.mdm-kelvarin.plist.in
               ${KELVARIN_LAUNCH_DAEMON} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/postinstall.in ${KELVARIN_PACKAGING_DIR}/postinstall
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# One extension attribute per fact that an administrator charts: the fact's report label and what
# true means.
set(KELVARIN_EXTENSION_ATTRIBUTES)
function(kelvarin_extension_attribute KELVARIN_FACT KELVARIN_FACT_MEANING)
  set(script "${KELVARIN_EXTENSION_ATTRIBUTES_DIR}/${KELVARIN_FACT}.sh")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/extension-attribute.sh.in ${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
  set(KELVARIN_EXTENSION_ATTRIBUTES ${KELVARIN_EXTENSION_ATTRIBUTES} ${script} PARENT_SCOPE)
endfunction()
kelvarin_extension_attribute(MDMClientStuck
  "true when the MDM client had no successful response from its server in the last 90 minutes.")
kelvarin_extension_attribute(MDMSoftwareUpdatesStuck
  "true when the MDM client is stuck and the last command it received was a software update.")
kelvarin_extension_attribute(MDMIdentityError
  "true when in the last 24 hours the MDM client could not create its MDM identity.")

# Everything is one component: the productbuild generator needs one to build a package with a
# payload, and the archive holds all components anyway.
install(TARGETS mdm-kelvarin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/mdm-kelvarin.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
        COMPONENT tool)
install(FILES ${KELVARIN_LAUNCH_DAEMON} DESTINATION ${CMAKE_INSTALL_DATADIR}/mdm-kelvarin
        COMPONENT tool)
install(PROGRAMS ${KELVARIN_EXTENSION_ATTRIBUTES}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mdm-kelvarin/extension-attributes COMPONENT tool)

set(CPACK_PACKAGE_NAME "mdm-kelvarin")
set(CPACK_PACKAGE_VENDOR "brimol")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Checks the health of the Mac's MDM client and heals it")
set(CPACK_PACKAGE_FILE_NAME "mdm-kelvarin-${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
# An archive holds the tree from its root, as the installer package does: usr/local/...
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENTS_ALL tool)
set(CPACK_COMPONENT_TOOL_DISPLAY_NAME "mdm-kelvarin")
set(CPACK_COMPONENT_TOOL_REQUIRED ON)

if(APPLE)
  set(CPACK_GENERATOR productbuild)
else()
  set(CPACK_GENERATOR TGZ)
endif()

# The installer package. Its receipt is com.brimol.mdm-kelvarin.tool (the product identifier and
# the component).
set(CPACK_PRODUCTBUILD_IDENTIFIER "com.brimol.mdm-kelvarin")
set(CPACK_POSTFLIGHT_TOOL_SCRIPT "${KELVARIN_PACKAGING_DIR}/postinstall")
# The distribution (packaging/CPack.distribution.dist.in) declares the architectures the tool runs
# on, so that Installer on Apple silicon does not ask for Rosetta for a universal build.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
if(CMAKE_OSX_ARCHITECTURES)
  string(REPLACE ";" "," CPACK_KELVARIN_HOST_ARCHITECTURES "${CMAKE_OSX_ARCHITECTURES}")
else()
  set(CPACK_KELVARIN_HOST_ARCHITECTURES "${CMAKE_HOST_SYSTEM_PROCESSOR}")
endif()
if(KELVARIN_INSTALLER_SIGNING_IDENTITY)
  set(CPACK_PKGBUILD_IDENTITY_NAME "${KELVARIN_INSTALLER_SIGNING_IDENTITY}")
  set(CPACK_PRODUCTBUILD_IDENTITY_NAME "${KELVARIN_INSTALLER_SIGNING_IDENTITY}")
endif()
# Between the installation into the staging folder and the making of the package: folder modes,
# and the tool's signature when an identity is given.
set(CPACK_KELVARIN_APP_SIGNING_IDENTITY "${KELVARIN_APP_SIGNING_IDENTITY}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/stage.cmake")

include(CPack)
