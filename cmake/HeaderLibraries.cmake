# Header-only libraries from the build machine's Debian packages, which serve
# the Windows cross build as well. Each becomes an interface target whose
# include folder holds that library alone, never the build machine's whole
# /usr/include (whose C library headers are not the target's).
#
#   kdm_header_library(TARGET FOLDER PROBE PACKAGE)
#     code includes <FOLDER/...>; FOLDER/PROBE must be in /usr/include
function(kdm_header_library target folder probe package)
    find_path(${target}_ROOT ${folder}/${probe} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT ${target}_ROOT)
        message(FATAL_ERROR "${folder}/${probe} not found: install the Debian package ${package}")
    endif()
    set(root ${CMAKE_BINARY_DIR}/header-libraries/${target})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${${target}_ROOT}/${folder} ${root}/${folder} SYMBOLIC)
    add_library(${target} INTERFACE)
    target_include_directories(${target} SYSTEM INTERFACE ${root})
endfunction()
