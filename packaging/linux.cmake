# Linux: the udev rule, desktop integration, manual pages, and the Debian
# package of it all (`cpack -G DEB`). Included by packaging/CMakeLists.txt.

# The udev rule's place follows the prefix the install goes to (decided when
# installing, so that `cmake --install --prefix` counts too): /usr, a
# distribution's, puts it in /usr/lib/udev/rules.d and /usr/local, an install
# from the sources, in /etc/udev/rules.d, where udev reads rules. Any other
# prefix (a user's own, without root) keeps it under the prefix and says how
# to put it in place. KDM_UDEV_RULES_DIR, when set, is the place whatever the
# prefix.
set(KDM_UDEV_RULES_DIR "" CACHE PATH "Where the udev rule for the KDM-9 is installed (empty: after the prefix)")
install(CODE "
    set(rule \"${CMAKE_CURRENT_SOURCE_DIR}/70-kdm9.rules\")
    set(rules \"${KDM_UDEV_RULES_DIR}\")
    if(rules STREQUAL \"\")
        if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
            set(rules /usr/lib/udev/rules.d)
        elseif(CMAKE_INSTALL_PREFIX STREQUAL \"/usr/local\")
            set(rules /etc/udev/rules.d)
        else()
            set(rules \"\${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d\")
            message(STATUS \"udev reads no rules from \${CMAKE_INSTALL_PREFIX}; to use the unit without root:
    sudo cp \${rules}/70-kdm9.rules /etc/udev/rules.d/
    sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=hidraw\")
        endif()
    endif()
    file(INSTALL \"\${rule}\" DESTINATION \"\${rules}\")
")

# Desktop integration: the entries, their icons in the hicolor theme (drawn by
# the programs' own code at build time), and the AppStream metainfo.
set(KDM_DESKTOP_IDS io.github.kdm9_tools.kdmtool io.github.kdm9_tools.kdmupdate)
foreach(id IN LISTS KDM_DESKTOP_IDS)
    install(FILES desktop/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES metainfo/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endforeach()

set(icons ${KDM_ICONS_DIR})
add_custom_command(OUTPUT ${icons}/rendered
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${icons}/hicolor
    COMMAND kdm-render-icons ${icons}/hicolor
    COMMAND ${CMAKE_COMMAND} -E touch ${icons}/rendered
    DEPENDS kdm-render-icons
    COMMENT "Drawing the programs' icons")
add_custom_target(program_icons ALL DEPENDS ${icons}/rendered)
install(DIRECTORY ${icons}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Manual pages go in compressed, as Debian's policy asks; man reads both.
set(manuals)
foreach(page kdmtool kdmupdate kdmctl)
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${page}.1.gz
        COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1 > ${CMAKE_CURRENT_BINARY_DIR}/${page}.1.gz
        DEPENDS man/${page}.1
        VERBATIM)
    list(APPEND manuals ${CMAKE_CURRENT_BINARY_DIR}/${page}.1.gz)
endforeach()
configure_file(debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
    VERBATIM)
add_custom_target(compressed_documents ALL DEPENDS ${manuals} ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completion/kdmctl DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The licence and the changelog, where Debian's tools look for them (the
# package is native: no upstream changelog beside it).
install(FILES debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KDM_PACKAGE_NAME})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KDM_PACKAGE_NAME} RENAME changelog.gz)
# The Ansible example that updates the units of many stations, where Debian
# keeps a package's examples.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ansible
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KDM_PACKAGE_NAME}/examples)

# One Debian package of everything installed: `cpack -G DEB` in the build
# folder. The install runs with DESTDIR, so the prefix is the package's /usr
# and the udev rule goes where udev reads a distribution's rules.
# The synopsis is the summary; the extended text follows, one paragraph a line
# group, as CPack indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The KDM-9 is a video scan converter that a PC drives over USB as a HID
device. kdmtool adjusts its input and output timing, works it from an
on-screen remote control, captures its input frame to BMP files and writes
command files into its flash. kdmupdate runs firmware update packages: it
erases, streams and checksum-verifies each image in the unit's flash.
kdmctl does the work of both from scripts, over SSH and on several units at
once.

A udev rule gives the user at the seat, and the group plugdev, access to
the unit.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/kdm9-tools/kdm9-tools")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs in Japanese, the programs' default language; the helpers
# kdmctl's bash completion calls.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, bash-completion")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
