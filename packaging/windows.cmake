# Windows: the programs' icons as .ico files for their resources, and an
# installer (NSIS: Program Files, Start-menu entries for the two windows, an
# uninstaller, an entry in Apps & features, kdmctl on PATH only if ticked)
# and a ZIP of the three programs. Included by packaging/CMakeLists.txt.

# The icons, drawn by the programs' own code: run at build time, under wine
# when cross-built (the toolchain's emulator).
qt_import_plugins(kdm-render-icons EXCLUDE_BY_TYPE platforms imageformats styles)
add_custom_command(OUTPUT ${KDM_ICONS_DIR}/kdmtool.ico ${KDM_ICONS_DIR}/kdmupdate.ico
    COMMAND kdm-render-icons --ico ${KDM_ICONS_DIR}
    DEPENDS kdm-render-icons
    COMMENT "Drawing the programs' icons")
add_custom_target(program_icons DEPENDS ${KDM_ICONS_DIR}/kdmtool.ico ${KDM_ICONS_DIR}/kdmupdate.ico)

# The installer: kdm9-tools-<version>-win64.exe, and the same programs as a
# ZIP for stations that copy tools by hand. The programs go to
# Program Files\KDM-9 Tools\bin, where the option page's "add to PATH" (off
# unless ticked) points; the documentation kdmctl's help names goes to doc.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION doc)
set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_FILE_NAME ${KDM_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "KDM-9 Tools")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "KDM-9 Tools")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NSIS_PACKAGE_NAME "KDM-9 Tools ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "KDM-9 Tools")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MODIFY_PATH ON)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_INSTALLED_ICON_NAME bin\\\\kdmtool.exe)
set(CPACK_NSIS_MUI_ICON ${KDM_ICONS_DIR}/kdmtool.ico)
set(CPACK_NSIS_MUI_UNIICON ${KDM_ICONS_DIR}/kdmtool.ico)
set(CPACK_NSIS_URL_INFO_ABOUT "https://github.com/kdm9-tools/kdm9-tools")
# A 64-bit installer, as the programs are (a 32-bit one would need wine's
# 32-bit half to be tried here), and a Unicode one: the Start-menu entries
# name the windows by their own captions (makensis 3 writes ANSI x86 ones
# unless told).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_PACKAGE_EXECUTABLES
    kdmtool "KDM-9 映像信号調整TOOL"
    kdmupdate "KDM-9 アップデート ツール")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# The ZIP holds the programs alone, in one folder.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
