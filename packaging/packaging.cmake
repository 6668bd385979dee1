# How mdm-kelvarin is installed and packaged.
#
#   cmake --install BUILD     the tool and everything root runs of it under one folder of its own,
#                             the prefix (CMAKE_INSTALL_PREFIX, default /Library/mdm-kelvarin), and
#                             nothing outside it:
#                               bin/mdm-kelvarin               the tool
#                               libexec/inventory-report       the extension attributes' diagnosis
#                               libexec/check                  the verdict for script runners
#                               extension-attributes/*.sh      the extension attributes
#                               share/osquery/mdm-kelvarin.conf  the osquery query pack
#                               share/fleet/mdm-kelvarin-policies.yml  the Fleet policies
#                               share/munki/mdm-kelvarin-condition.sh  the munki condition script
#                               share/man/man8/mdm-kelvarin.8  the manual page
#                               LABEL.plist                    the LaunchDaemon, as postinstall copies it
#                               paths                          the tool's folder for the search path,
#                                                              as postinstall copies it into
#                                                              /etc/paths.d
#                               manpath                        the manual's folder, as postinstall
#                                                              copies it into /etc/manpaths.d
#                               uninstall.sh                   removes all of it again
#   cpack (in BUILD)          on macOS an installer package (productbuild) that installs that tree
#                             and puts the LaunchDaemon in /Library/LaunchDaemons, the tool's
#                             folder in /etc/paths.d and the manual's folder in /etc/manpaths.d;
#                             elsewhere a .tar.gz of the same tree, from the root of the file
#                             system
#
# Root runs the tool hourly, so its folder must be root's alone: /Library/mdm-kelvarin, as /Library
# belongs to root and nothing else writes there, whereas under /usr/local Homebrew hands folders
# to the user who installs it (where it was installed long ago, /usr/local itself), who could put
# their own program in the tool's place. A prefix of your choice should be a folder of
# the tool's own, in folders that only root may write.
#
# The package's payload is that folder alone: the three files that must stand elsewhere (the
# LaunchDaemon, the tool's folder for the search path and the manual's folder for man(1)) lie in
# it and the postinstall copies them to their places, so the package records the modes of no
# system folder and `cmake --install --prefix` writes only under the prefix given.
#
# The LaunchDaemon, the scripts and the package's postinstall name the installed files, so they
# are made from templates with the prefix given when configuring; `cmake --install --prefix` does
# not change them.
set(KELVARIN_PACKAGE_PREFIX "/Library/mdm-kelvarin")
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "${KELVARIN_PACKAGE_PREFIX}" CACHE PATH
      "Install path prefix, a folder of the tool's own" FORCE)
endif()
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

# The LaunchDaemon's label, which launchd and every script know the job by; its file is named after
# it.
set(KELVARIN_LABEL "com.brimol.mdm-kelvarin")

# Where things are installed: relative to the prefix, as install() takes them, and in full, as
# the scripts name them.
set(KELVARIN_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(KELVARIN_EXTENSION_ATTRIBUTES_DESTINATION "extension-attributes")
set(KELVARIN_TOOL "${CMAKE_INSTALL_FULL_BINDIR}/mdm-kelvarin")
set(KELVARIN_INVENTORY_REPORT "${CMAKE_INSTALL_FULL_LIBEXECDIR}/inventory-report")
set(KELVARIN_CHECK "${CMAKE_INSTALL_FULL_LIBEXECDIR}/check")
# What a fleet's engines run on the status record, in share/ under the prefix: the osquery query
# pack, the Fleet policies and the munki condition script, each in a folder named after its engine
# (the administrator hands them to the engine; nothing is written into the engine's own folders).
set(KELVARIN_OSQUERY_DESTINATION "${CMAKE_INSTALL_DATADIR}/osquery")
set(KELVARIN_FLEET_DESTINATION "${CMAKE_INSTALL_DATADIR}/fleet")
set(KELVARIN_MUNKI_DESTINATION "${CMAKE_INSTALL_DATADIR}/munki")
set(KELVARIN_OSQUERY_PACK "${KELVARIN_PREFIX}/${KELVARIN_OSQUERY_DESTINATION}/mdm-kelvarin.conf")
set(KELVARIN_FLEET_POLICIES
    "${KELVARIN_PREFIX}/${KELVARIN_FLEET_DESTINATION}/mdm-kelvarin-policies.yml")
set(KELVARIN_MUNKI_CONDITION
    "${KELVARIN_PREFIX}/${KELVARIN_MUNKI_DESTINATION}/mdm-kelvarin-condition.sh")
set(KELVARIN_INSTALLED_EXTENSION_ATTRIBUTES_DIR
    "${KELVARIN_PREFIX}/${KELVARIN_EXTENSION_ATTRIBUTES_DESTINATION}")
set(KELVARIN_INSTALLED_LAUNCH_DAEMON "${KELVARIN_PREFIX}/${KELVARIN_LABEL}.plist")
set(KELVARIN_INSTALLED_PATHS "${KELVARIN_PREFIX}/paths")
set(KELVARIN_INSTALLED_MANPATH "${KELVARIN_PREFIX}/manpath")
set(KELVARIN_UNINSTALL "${KELVARIN_PREFIX}/uninstall.sh")
set(KELVARIN_MANUAL_PAGE "${CMAKE_INSTALL_FULL_MANDIR}/man8/mdm-kelvarin.8")

# Where the postinstall puts the LaunchDaemon and the two folders on the target volume (and the
# uninstall script removes them). path_helper(8), which login shells run, adds each line of every
# file in /etc/paths.d to PATH, and man(1) searches DIR/share/man for each DIR/bin on PATH, so the
# tool's folder there gives login shells both the tool and its manual page. path_helper reads
# /etc/manpaths.d only into a MANPATH that is already set; the file there serves those who set one.
set(KELVARIN_SYSTEM_LAUNCH_DAEMON "/Library/LaunchDaemons/${KELVARIN_LABEL}.plist")
set(KELVARIN_SYSTEM_PATHS "/etc/paths.d/mdm-kelvarin")
set(KELVARIN_SYSTEM_MANPATH "/etc/manpaths.d/mdm-kelvarin")

# In the tool's own folder (KELVARIN_DATA_DIR, with the state file and the settings file, in
# CMakeLists.txt), the report that the extension attributes share for a few minutes.
set(KELVARIN_INVENTORY_CACHE "${KELVARIN_DATA_DIR}/inventory/diagnose-report")
set(KELVARIN_INVENTORY_LIFETIME 300)

# What the build makes of the templates.
set(KELVARIN_PACKAGING_DIR "${PROJECT_BINARY_DIR}/packaging")
set(KELVARIN_LAUNCH_DAEMON "${KELVARIN_PACKAGING_DIR}/${KELVARIN_LABEL}.plist")
set(KELVARIN_PATHS "${KELVARIN_PACKAGING_DIR}/paths")
set(KELVARIN_MANPATH "${KELVARIN_PACKAGING_DIR}/manpath")
set(KELVARIN_EXTENSION_ATTRIBUTES_DIR "${KELVARIN_PACKAGING_DIR}/extension-attributes")
set(KELVARIN_BUILT_OSQUERY_PACK "${KELVARIN_PACKAGING_DIR}/mdm-kelvarin.conf")
set(KELVARIN_BUILT_FLEET_POLICIES "${KELVARIN_PACKAGING_DIR}/mdm-kelvarin-policies.yml")

# Every file the package installs, and its own folders, deepest first: the uninstall script
# removes them.
set(KELVARIN_INSTALLED_FILES_LIST
    "${KELVARIN_TOOL}" "${KELVARIN_INVENTORY_REPORT}" "${KELVARIN_CHECK}"
    "${KELVARIN_INSTALLED_LAUNCH_DAEMON}" "${KELVARIN_INSTALLED_PATHS}"
    "${KELVARIN_INSTALLED_MANPATH}" "${KELVARIN_UNINSTALL}" "${KELVARIN_MANUAL_PAGE}"
    "${KELVARIN_OSQUERY_PACK}" "${KELVARIN_FLEET_POLICIES}" "${KELVARIN_MUNKI_CONDITION}")
set(KELVARIN_INSTALLED_FOLDERS_LIST
    "${KELVARIN_PREFIX}/${KELVARIN_OSQUERY_DESTINATION}"
    "${KELVARIN_PREFIX}/${KELVARIN_FLEET_DESTINATION}"
    "${KELVARIN_PREFIX}/${KELVARIN_MUNKI_DESTINATION}"
    "${KELVARIN_INSTALLED_EXTENSION_ATTRIBUTES_DIR}" "${CMAKE_INSTALL_FULL_LIBEXECDIR}"
    "${CMAKE_INSTALL_FULL_BINDIR}")
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_MANDIR}")
  set(kelvarin_folder "${CMAKE_INSTALL_MANDIR}/man8")
  while(kelvarin_folder)
    list(APPEND KELVARIN_INSTALLED_FOLDERS_LIST "${KELVARIN_PREFIX}/${kelvarin_folder}")
    get_filename_component(kelvarin_folder "${kelvarin_folder}" DIRECTORY)
  endwhile()
endif()
list(APPEND KELVARIN_INSTALLED_FOLDERS_LIST "${KELVARIN_PREFIX}")

# The scripts take every configured value the same way, in single quotes at their top, which holds
# any path but one with a single quote or a line break in it.
foreach(kelvarin_value IN ITEMS "${KELVARIN_PREFIX}" "${CMAKE_INSTALL_FULL_BINDIR}"
                                "${CMAKE_INSTALL_FULL_LIBEXECDIR}" "${CMAKE_INSTALL_FULL_MANDIR}")
  if(kelvarin_value MATCHES "['\n]")
    message(FATAL_ERROR "The scripts cannot name \"${kelvarin_value}\": choose an install path "
                        "without a single quote or a line break.")
  endif()
endforeach()

# The shell pieces that several scripts share (packaging/sh/), spliced into each where its
# template names them, so that every script stands alone.
file(READ ${CMAKE_CURRENT_LIST_DIR}/sh/root-only.sh KELVARIN_SH_ROOT_ONLY)
file(READ ${CMAKE_CURRENT_LIST_DIR}/sh/launchd-job.sh KELVARIN_SH_LAUNCHD_JOB)
file(READ ${CMAKE_CURRENT_LIST_DIR}/sh/schedule-minute.sh KELVARIN_SH_SCHEDULE_MINUTE)
file(READ ${CMAKE_CURRENT_LIST_DIR}/sh/status-record.sh KELVARIN_SH_STATUS_RECORD)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/sh/root-only.sh ${CMAKE_CURRENT_LIST_DIR}/sh/launchd-job.sh
             ${CMAKE_CURRENT_LIST_DIR}/sh/schedule-minute.sh
             ${CMAKE_CURRENT_LIST_DIR}/sh/status-record.sh)

configure_file(${CMAKE_CURRENT_LIST_DIR}/launch-daemon.plist.in ${KELVARIN_LAUNCH_DAEMON} @ONLY)
file(CONFIGURE OUTPUT ${KELVARIN_PATHS} CONTENT "${CMAKE_INSTALL_FULL_BINDIR}\n")
file(CONFIGURE OUTPUT ${KELVARIN_MANPATH} CONTENT "${CMAKE_INSTALL_FULL_MANDIR}\n")
configure_file(${CMAKE_CURRENT_LIST_DIR}/inventory-report.in
               ${KELVARIN_PACKAGING_DIR}/inventory-report @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/check.in ${KELVARIN_PACKAGING_DIR}/check @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/munki-condition.sh.in
               ${KELVARIN_PACKAGING_DIR}/mdm-kelvarin-condition.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)

# The osquery and Fleet queries trust the status record as the tool's other readers do
# (sh/root-only.sh): only when it is a regular file and it and each folder above it up to / is
# root's alone, no link and writable by neither group nor others. osquery's file table gives a
# path's owner (uid), its mode as four octal digits (the special bits, the owner's, the group's,
# the others') and whether the path itself is a link (symlink, from lstat). One line of SQL.
function(kelvarin_root_only_condition path out)
  set(roots "symlink = 0 AND uid = 0 AND substr(mode, 3, 1) IN ('0', '1', '4', '5')")
  string(APPEND roots " AND substr(mode, 4, 1) IN ('0', '1', '4', '5')")
  set(condition "EXISTS (SELECT 1 FROM file WHERE path = '${path}' AND type = 'regular' AND ${roots})")
  while(NOT path STREQUAL "/")
    get_filename_component(path "${path}" DIRECTORY)
    if(path STREQUAL "")
      set(path "/")
    endif()
    string(APPEND condition
           " AND EXISTS (SELECT 1 FROM file WHERE path = '${path}' AND type = 'directory' AND ${roots})")
  endwhile()
  set(${out} "${condition}" PARENT_SCOPE)
endfunction()
kelvarin_root_only_condition("${KELVARIN_STATUS_FILE}" KELVARIN_STATUS_FILE_ROOT_ONLY)

# The osquery query pack holds its query as a JSON string on one line: the query of
# fleet/status.sql.in with its lines joined.
configure_file(${CMAKE_CURRENT_LIST_DIR}/fleet/status.sql.in ${KELVARIN_PACKAGING_DIR}/status.sql
               @ONLY)
file(READ ${KELVARIN_PACKAGING_DIR}/status.sql kelvarin_query)
string(STRIP "${kelvarin_query}" kelvarin_query)
string(REGEX REPLACE "\n *" " " kelvarin_query "${kelvarin_query}")
string(REPLACE "\\" "\\\\" kelvarin_query "${kelvarin_query}")
string(REPLACE "\"" "\\\"" kelvarin_query "${kelvarin_query}")
set(KELVARIN_OSQUERY_STATUS_QUERY "${kelvarin_query}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/fleet/osquery-pack.conf.in ${KELVARIN_BUILT_OSQUERY_PACK}
               @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/fleet/fleet-policies.yml.in
               ${KELVARIN_BUILT_FLEET_POLICIES} @ONLY)

# One extension attribute per fact that an administrator charts: the fact's report label and what
# true means.
set(KELVARIN_EXTENSION_ATTRIBUTES)
function(kelvarin_extension_attribute KELVARIN_FACT KELVARIN_FACT_MEANING)
  set(script "${KELVARIN_EXTENSION_ATTRIBUTES_DIR}/${KELVARIN_FACT}.sh")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/extension-attribute.sh.in ${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
  set(KELVARIN_EXTENSION_ATTRIBUTES ${KELVARIN_EXTENSION_ATTRIBUTES} ${script} PARENT_SCOPE)
  set(KELVARIN_INSTALLED_FILES_LIST ${KELVARIN_INSTALLED_FILES_LIST}
      "${KELVARIN_INSTALLED_EXTENSION_ATTRIBUTES_DIR}/${KELVARIN_FACT}.sh" PARENT_SCOPE)
endfunction()
kelvarin_extension_attribute(MDMClientStuck
  "true when the MDM client had no successful response from its server in the last 90 minutes.")
kelvarin_extension_attribute(MDMSoftwareUpdatesStuck
  "true when the MDM client is stuck and the last command it received was a software update.")
kelvarin_extension_attribute(MDMIdentityError
  "true when in the last 24 hours the MDM client could not create its MDM identity.")

# One that charts since when the client has been stuck, from the status record.
set(kelvarin_stuck_since "${KELVARIN_EXTENSION_ATTRIBUTES_DIR}/MDMClientStuckSince.sh")
configure_file(${CMAKE_CURRENT_LIST_DIR}/stuck-since.sh.in ${kelvarin_stuck_since} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
list(APPEND KELVARIN_EXTENSION_ATTRIBUTES "${kelvarin_stuck_since}")
list(APPEND KELVARIN_INSTALLED_FILES_LIST
     "${KELVARIN_INSTALLED_EXTENSION_ATTRIBUTES_DIR}/MDMClientStuckSince.sh")

# One that charts the verdict of the check.
set(kelvarin_health "${KELVARIN_EXTENSION_ATTRIBUTES_DIR}/MDMKelvarinHealth.sh")
configure_file(${CMAKE_CURRENT_LIST_DIR}/health.sh.in ${kelvarin_health} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
list(APPEND KELVARIN_EXTENSION_ATTRIBUTES "${kelvarin_health}")
list(APPEND KELVARIN_INSTALLED_FILES_LIST
     "${KELVARIN_INSTALLED_EXTENSION_ATTRIBUTES_DIR}/MDMKelvarinHealth.sh")

# And one that charts when the last heal got to its end: the status record's LastRunEnd.
set(kelvarin_last_heal "${KELVARIN_EXTENSION_ATTRIBUTES_DIR}/MDMKelvarinLastHeal.sh")
configure_file(${CMAKE_CURRENT_LIST_DIR}/last-heal.sh.in ${kelvarin_last_heal} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
list(APPEND KELVARIN_EXTENSION_ATTRIBUTES "${kelvarin_last_heal}")
list(APPEND KELVARIN_INSTALLED_FILES_LIST
     "${KELVARIN_INSTALLED_EXTENSION_ATTRIBUTES_DIR}/MDMKelvarinLastHeal.sh")

# What earlier versions installed under /usr/local and the postinstall takes away, but for what
# this build installs at the same place.
set(kelvarin_earlier_files
    /usr/local/bin/mdm-kelvarin
    /usr/local/share/mdm-kelvarin/${KELVARIN_LABEL}.plist
    /usr/local/share/mdm-kelvarin/extension-attributes/MDMClientStuck.sh
    /usr/local/share/mdm-kelvarin/extension-attributes/MDMSoftwareUpdatesStuck.sh
    /usr/local/share/mdm-kelvarin/extension-attributes/MDMIdentityError.sh
    /usr/local/share/man/man8/mdm-kelvarin.8)
set(kelvarin_earlier_folders
    /usr/local/share/mdm-kelvarin/extension-attributes /usr/local/share/mdm-kelvarin)
list(REMOVE_ITEM kelvarin_earlier_files ${KELVARIN_INSTALLED_FILES_LIST})
list(REMOVE_ITEM kelvarin_earlier_folders ${KELVARIN_INSTALLED_FOLDERS_LIST})
string(REPLACE ";" "\n" KELVARIN_EARLIER_FILES "${kelvarin_earlier_files}")
string(REPLACE ";" "\n" KELVARIN_EARLIER_FOLDERS "${kelvarin_earlier_folders}")
string(REPLACE ";" "\n" KELVARIN_INSTALLED_FILES "${KELVARIN_INSTALLED_FILES_LIST}")
string(REPLACE ";" "\n" KELVARIN_INSTALLED_FOLDERS "${KELVARIN_INSTALLED_FOLDERS_LIST}")

# The installer package. Its product identifier is the label, as is the tool's signing identifier;
# its receipt is the product identifier and the component, which the uninstall script forgets.
set(CPACK_PRODUCTBUILD_IDENTIFIER "${KELVARIN_LABEL}")
set(KELVARIN_RECEIPT "${CPACK_PRODUCTBUILD_IDENTIFIER}.tool")

configure_file(${CMAKE_CURRENT_LIST_DIR}/postinstall.in ${KELVARIN_PACKAGING_DIR}/postinstall
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/uninstall.sh.in ${KELVARIN_PACKAGING_DIR}/uninstall.sh
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Everything is one component: the productbuild generator needs one to build a package with a
# payload, and the archive holds all components anyway.
install(TARGETS mdm-kelvarin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(PROGRAMS ${KELVARIN_PACKAGING_DIR}/inventory-report ${KELVARIN_PACKAGING_DIR}/check
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR} COMPONENT tool)
install(FILES ${KELVARIN_BUILT_OSQUERY_PACK} DESTINATION ${KELVARIN_OSQUERY_DESTINATION}
        COMPONENT tool)
install(FILES ${KELVARIN_BUILT_FLEET_POLICIES} DESTINATION ${KELVARIN_FLEET_DESTINATION}
        COMPONENT tool)
install(PROGRAMS ${KELVARIN_PACKAGING_DIR}/mdm-kelvarin-condition.sh
        DESTINATION ${KELVARIN_MUNKI_DESTINATION} COMPONENT tool)
install(PROGRAMS ${KELVARIN_EXTENSION_ATTRIBUTES}
        DESTINATION ${KELVARIN_EXTENSION_ATTRIBUTES_DESTINATION} COMPONENT tool)
install(FILES ${KELVARIN_LAUNCH_DAEMON} ${KELVARIN_PATHS} ${KELVARIN_MANPATH} DESTINATION .
        COMPONENT tool)
install(PROGRAMS ${KELVARIN_PACKAGING_DIR}/uninstall.sh DESTINATION . COMPONENT tool)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/mdm-kelvarin.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
        COMPONENT tool)

set(CPACK_PACKAGE_NAME "mdm-kelvarin")
set(CPACK_PACKAGE_VENDOR "brimol")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Checks the health of the Mac's MDM client and heals it")
set(CPACK_PACKAGE_FILE_NAME "mdm-kelvarin-${PROJECT_VERSION}")
# The package holds the tree from the root of the file system (Library/mdm-kelvarin/...),
# installed there with DESTDIR as `cmake --install` would; so does an archive.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENTS_ALL tool)
set(CPACK_COMPONENT_TOOL_DISPLAY_NAME "mdm-kelvarin")
set(CPACK_COMPONENT_TOOL_REQUIRED ON)

if(APPLE)
  set(CPACK_GENERATOR productbuild)
else()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_POSTFLIGHT_TOOL_SCRIPT "${KELVARIN_PACKAGING_DIR}/postinstall")
# The distribution (packaging/CPack.distribution.dist.in) declares the architectures the tool runs
# on, so that Installer on Apple silicon does not ask for Rosetta for a universal build, and the
# oldest macOS it runs on (the build's deployment target, macOS 11 unless set), so that Installer
# refuses a volume with an older system instead of installing a tool that cannot start there.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
if(CMAKE_OSX_ARCHITECTURES)
  string(REPLACE ";" "," CPACK_KELVARIN_HOST_ARCHITECTURES "${CMAKE_OSX_ARCHITECTURES}")
else()
  set(CPACK_KELVARIN_HOST_ARCHITECTURES "${CMAKE_SYSTEM_PROCESSOR}")
endif()
if(CMAKE_OSX_DEPLOYMENT_TARGET)
  set(CPACK_KELVARIN_MINIMUM_MACOS "${CMAKE_OSX_DEPLOYMENT_TARGET}")
else()
  set(CPACK_KELVARIN_MINIMUM_MACOS "11.0")
endif()
if(KELVARIN_INSTALLER_SIGNING_IDENTITY)
  set(CPACK_PKGBUILD_IDENTITY_NAME "${KELVARIN_INSTALLER_SIGNING_IDENTITY}")
  set(CPACK_PRODUCTBUILD_IDENTITY_NAME "${KELVARIN_INSTALLER_SIGNING_IDENTITY}")
endif()
# Between the installation into the staging folder and the making of the package: folder modes,
# and the tool's signature when an identity is given.
set(CPACK_KELVARIN_APP_SIGNING_IDENTITY "${KELVARIN_APP_SIGNING_IDENTITY}")
set(CPACK_KELVARIN_IDENTIFIER "${KELVARIN_LABEL}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/stage.cmake")

include(CPack)
