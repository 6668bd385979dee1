# The installer package's distribution, made from its template the way the productbuild generator
# makes it (CPack's settings, the template found on CPack's module path): Installer refuses a
# volume whose macOS is older than 11.0, and knows which architectures the tool runs on.
#
# Usage: cmake -D BUILD_DIR=... -P distribution_test.cmake
include(${BUILD_DIR}/CPackConfig.cmake)
find_file(template CPack.distribution.dist.in PATHS ${CPACK_MODULE_PATH} NO_DEFAULT_PATH)
if(NOT template)
  message(FATAL_ERROR "no CPack.distribution.dist.in on CPack's module path ${CPACK_MODULE_PATH}")
endif()
# What the generator puts in place of the choices: the package's one choice.
set(CPACK_PACKAGEMAKER_CHOICES "<choices-outline><line choice=\"tool\"/></choices-outline>")
configure_file(${template} ${BUILD_DIR}/distribution_test.dist @ONLY)
file(READ ${BUILD_DIR}/distribution_test.dist distribution)
file(REMOVE ${BUILD_DIR}/distribution_test.dist)

set(failed FALSE)
foreach(expected
    "<volume-check>\n\t\t<allowed-os-versions>\n\t\t\t<os-version min=\"11.0\"/>\n\t\t</allowed-os-versions>\n\t</volume-check>"
    "hostArchitectures=\"${CPACK_KELVARIN_HOST_ARCHITECTURES}\""
    "<choices-outline>")
  string(FIND "${distribution}" "${expected}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "the distribution lacks ${expected}")
    set(failed TRUE)
  endif()
endforeach()
# Where the package is made, the architectures are Installer's names for the Mac's processors.
if(CPACK_GENERATOR STREQUAL "productbuild" AND
   NOT CPACK_KELVARIN_HOST_ARCHITECTURES MATCHES "^(x86_64|arm64)(,(x86_64|arm64))?$")
  message(SEND_ERROR "architectures \"${CPACK_KELVARIN_HOST_ARCHITECTURES}\" are not x86_64 or arm64")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "distribution:\n${distribution}")
endif()
