# What differs between the systems the tools are built for, decided here once.
#
#   kdm_platform_sources(<target>
#       [LINUX <source>...] [LINUX_PKGCONFIG <module>...] [LINUX_LIBRARIES <library>...]
#       [WINDOWS <source>...] [WINDOWS_LIBRARIES <library>...])
#
# adds the platform's own files of a target (one file per system, as
# FilesPosix.cpp and FilesWindows.cpp) and links what those files need:
# libraries, and on Linux modules found through pkg-config.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(KDM_PLATFORM WINDOWS)
    # <windows.h> without its rarely used parts and without min and max macros.
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
    # The programs' resources (kdm_program_resources).
    enable_language(RC)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(KDM_PLATFORM LINUX)
else()
    message(FATAL_ERROR "The KDM-9 tools are built for Linux and Windows, not ${CMAKE_SYSTEM_NAME}")
endif()

function(kdm_platform_sources target)
    cmake_parse_arguments(ARG "" "" "LINUX;LINUX_PKGCONFIG;LINUX_LIBRARIES;WINDOWS;WINDOWS_LIBRARIES" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "kdm_platform_sources(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    target_sources(${target} PRIVATE ${ARG_${KDM_PLATFORM}})
    target_link_libraries(${target} PRIVATE ${ARG_${KDM_PLATFORM}_LIBRARIES})
    if(KDM_PLATFORM STREQUAL "LINUX" AND ARG_LINUX_PKGCONFIG)
        find_package(PkgConfig REQUIRED)
        foreach(module IN LISTS ARG_LINUX_PKGCONFIG)
            string(MAKE_C_IDENTIFIER "${module}" prefix)
            pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${module})
            target_link_libraries(${target} PRIVATE PkgConfig::${prefix})
        endforeach()
    endif()
endfunction()

#   kdm_program_resources(<target> DESCRIPTION <text> [WINDOWED ICON <file.ico>])
#
# gives a Windows program what Explorer and the taskbar show of it (its icon,
# its version details) and its manifest, and makes a WINDOWED one a program
# of the GUI subsystem (no console); nothing elsewhere. The icons are drawn at
# build time by the target program_icons (packaging/).
function(kdm_program_resources target)
    cmake_parse_arguments(ARG "WINDOWED" "DESCRIPTION;ICON" "" ${ARGN})
    if(NOT KDM_PLATFORM STREQUAL "WINDOWS")
        return()
    endif()
    set(KDM_RC_NAME ${target})
    set(KDM_RC_FILE_NAME ${target}.exe)
    set(KDM_RC_DESCRIPTION "${ARG_DESCRIPTION}")
    set(KDM_RC_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest)
    set(KDM_RC_ICON_LINE "")
    if(ARG_ICON)
        set(KDM_RC_ICON_LINE "1 ICON \"${ARG_ICON}\"")
        add_dependencies(${target} program_icons)
    endif()
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${ARG_ICON};${KDM_RC_MANIFEST}")
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ${ARG_WINDOWED})
endfunction()
