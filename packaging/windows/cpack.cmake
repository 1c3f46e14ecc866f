# The Windows installer (NSIS) and the zip of the same folder: `cpack` in a Windows build folder
# (scripts/windows.sh makes both from a Release build). Included by packaging/cpack.cmake before CPack.
set(CPACK_GENERATOR NSIS ZIP)
# The zip unpacks into a folder of this name (an archive's default), from which the programs run as they are.
set(CPACK_PACKAGE_FILE_NAME "kvr7-station-${PROJECT_VERSION}-win64")

set(CPACK_PACKAGE_INSTALL_DIRECTORY "KvR7 station")
# The same key for every version, so that a newer installer finds the older copy and removes it first.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "kvr7-station")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# The installer's title and the Start menu folder; the list of installed programs shows the version.
set(CPACK_NSIS_PACKAGE_NAME "Станция KvR7")
set(CPACK_NSIS_DISPLAY_NAME "Станция KvR7 ${PROJECT_VERSION}")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# A 64-bit installer: NSIS's default 32-bit stub does not start where only 64-bit programs run (Wine here,
# without its 32-bit half), and a 64-bit one installs into the 64-bit Program Files and registry.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_STRIP_FILES ON)
# The licences of the shipped parts are in licenses\; there is no agreement for the operator to accept.
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)

set(kvr7_ico "${CMAKE_BINARY_DIR}/packaging/windows/kvr7-station.ico")
set(CPACK_NSIS_MUI_ICON "${kvr7_ico}")
set(CPACK_NSIS_MUI_UNIICON "${kvr7_ico}")
set(CPACK_NSIS_INSTALLED_ICON_NAME "kvr7-station.exe")

# The Start menu entry starts the station in the user's own working folder, as the Linux menu entry does;
# CPack's own entries (CPACK_PACKAGE_EXECUTABLES) take no arguments, hence these commands. The second
# command runs twice on uninstalling (for the folder chosen and the one recorded), after CPack has removed
# its key of this program: the vendor's key is then empty and goes too, leaving nothing in the registry.
# The laboratory's overview has an entry of its own beside it.
set(kvr7_shortcut "Станция KvR7.lnk")
set(kvr7_lab_shortcut "Лаборатория KvR7.lnk")
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\${kvr7_shortcut}' '$INSTDIR\\\\kvr7-station.exe' '--user-folder'\n  CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\${kvr7_lab_shortcut}' '$INSTDIR\\\\kvr7-lab.exe'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA
    "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\${kvr7_shortcut}'\n  Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\${kvr7_lab_shortcut}'\n  DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'")
