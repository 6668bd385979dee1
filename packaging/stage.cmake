# CPack pre-build script: readies the staged tree before the package is made from it.
#
# Folders get mode 0755 whatever the umask of the build: the package records them, /Library among
# them, and a folder shut to other users there would shut the tool and everything beside it away
# from them.
#
# With a signing identity (KELVARIN_APP_SIGNING_IDENTITY when configuring), the staged tool is
# signed for notarization: hardened runtime, secure timestamp, and the package's identifier
# (CPACK_KELVARIN_IDENTIFIER), which privacy profiles (PPPC) can name. Signing here, after the installation into the staging folder,
# means that nothing the installation does can break the signature.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(folders "${CPACK_TEMPORARY_DIRECTORY}")
set(tools)
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    list(APPEND folders "${path}")
  elseif(path MATCHES "/bin/mdm-kelvarin$")
    list(APPEND tools "${path}")
  endif()
endforeach()
file(CHMOD ${folders} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(CPACK_KELVARIN_APP_SIGNING_IDENTITY)
  if(NOT tools)
    message(FATAL_ERROR "no staged bin/mdm-kelvarin under ${CPACK_TEMPORARY_DIRECTORY} to sign")
  endif()
  foreach(tool IN LISTS tools)
    execute_process(
      COMMAND codesign --force --sign "${CPACK_KELVARIN_APP_SIGNING_IDENTITY}" --options runtime
              --timestamp --identifier "${CPACK_KELVARIN_IDENTIFIER}" "${tool}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "codesign ${tool} failed: ${status}")
    endif()
  endforeach()
endif()
