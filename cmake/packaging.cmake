# The release archives, made by CPack (scripts/dist.sh):
#   Linux tree:   velt-VERSION-Linux.deb and .tar.gz: bin/veltpack,
#                 lib/velt/velt-stub.exe, share/doc/velt/
#   Windows tree: velt-VERSION-win32.zip: veltpack.exe and velt-stub.exe side
#                 by side, docs/
# veltpack finds the stub in either place without being told (FindStub).
# The Linux tree has no stub of its own: VELT_PACKAGE_STUB names the one the
# Windows tree built.
set(VELT_PACKAGE_STUB "" CACHE FILEPATH "The velt-stub.exe the Linux packages carry")
set(VELT_DOCS README.md docs/guide.md docs/project-file.md docs/installer-command-line.md)
list(TRANSFORM VELT_DOCS PREPEND ${CMAKE_SOURCE_DIR}/)

if(VELT_WINDOWS)
  install(TARGETS veltpack velt-stub RUNTIME DESTINATION .)
  install(FILES ${VELT_DOCS} DESTINATION docs)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  install(TARGETS veltpack RUNTIME DESTINATION bin)
  if(VELT_PACKAGE_STUB)
    install(FILES ${VELT_PACKAGE_STUB} DESTINATION lib/velt)
  endif()
  install(FILES ${VELT_DOCS} DESTINATION share/doc/velt)
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_SYSTEM_NAME Linux)
endif()

set(CPACK_PACKAGE_NAME velt)
set(CPACK_PACKAGE_VENDOR "The Velt developers")
set(CPACK_PACKAGE_CONTACT "The Velt developers <velt@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "veltpack: builds self-extracting Windows installers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake)
# The Debian package: the libraries veltpack links are those of every Debian
# 12 system; osslsigncode only for --sign.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE velt_deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(velt_deb_arch)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${velt_deb_arch})
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS osslsigncode)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
