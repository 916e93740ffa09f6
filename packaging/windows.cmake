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
