# The Debian package: `cpack` in a build folder (scripts/package.sh makes it from a Release build); a
# Windows build makes the installer and the zip instead (windows/cpack.cmake).
set(CPACK_PACKAGE_NAME kvr7-station)
set(CPACK_PACKAGE_VENDOR "KvR7 station team")
set(CPACK_PACKAGE_CONTACT "KvR7 station team <kvr7-station@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator station of the KvR7 self-discharge recorder")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The station connects over TCP to the KvR7 recorder, an instrument that measures the voltage of a\n"
    "battery or capacitor over a test of seconds to years. It shows the instrument's live state, starts\n"
    "and stops tests, takes every reading the instrument uploads into a results file and plots the\n"
    "self-discharge curve. Includes kvr7-sim, a simulator of the instrument.")
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/cpack.cmake)
  include(CPack)
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The libraries come from what the build linked (dpkg-shlibdeps); the window's layout is drawn for the
# Liberation fonts, and Qt's own dialogs speak Russian only with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
