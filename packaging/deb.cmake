# The Debian package of the Linux tools: `cpack -G DEB` in build/native (or `ninja package`).
# It holds what `cmake --install` installs: vekpack, unvek and vekview in bin/, the setup
# template in lib/vek/ and the manual pages. Dependencies come from dpkg-shlibdeps (zlib,
# OpenSSL's libcrypto, the C and C++ run-time libraries); without it, an explicit list of the same.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vek)
set(CPACK_PACKAGE_VERSION 1.0.1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VEK and ZEM archives and installers, and a multi-format archive viewer")
set(CPACK_PACKAGE_DESCRIPTION "vekpack makes VEK and ZEM archives and installer folders (their terminal \
installer is kept in /usr/lib/vek). unvek lists, extracts and tests VEK and ZEM archives. vekview lists ZIP, \
gzip, tar, RAR, ARJ, ARC, cabinet and LHA archives, and extracts and tests the ZIP, gzip and tar ones.")
set(CPACK_PACKAGE_CONTACT "VEK suite developers <vek@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(VEK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VEK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, zlib1g, libssl3")
endif()
include(CPack)
