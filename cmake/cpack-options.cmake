# Read by CPack once per generator: the Debian package installs under /usr;
# the archives hold bin/, lib/ and share/ (or the Windows files) at their top.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
