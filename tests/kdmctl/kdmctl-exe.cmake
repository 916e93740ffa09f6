# kdmctl.exe run as a Windows user runs it, here under wine, on simulated
# units: an update of the example package leaves the flash image whose SHA-256
# is kept beside the package (the Linux kdmctl leaves the same one, byte for
# byte), and a package in a folder of Japanese name that names its image in
# Japanese has that image found and written.
#
#   cmake -DKDMCTL=kdmctl.exe -DRUNNER=wine|... -DDATA=tests/data -DWORK=folder -P kdmctl-exe.cmake
#   RUNNER: the command that runs a Windows program, its words separated by "|"
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" runner "${RUNNER}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run_kdmctl folder)
    execute_process(
        # wine makes the program's UTF-16 command line from the bytes of its
        # own by the locale: UTF-8, as Windows gives every name.
        COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 KDM9_SIMULATOR=1 "KDM9_SIM_FLASH=${folder}/flash-%u.bin"
                ${runner} "${KDMCTL}" ${ARGN}
        WORKING_DIRECTORY "${folder}"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "kdmctl.exe ${ARGN}: status ${status}\n${out}\n${err}")
    endif()
endfunction()

# The example package, as on Linux.
file(COPY "${DATA}/update-example" DESTINATION "${WORK}/example")
run_kdmctl("${WORK}/example" update --mcu-write --quiet update-example/update.v5b)
file(SHA256 "${WORK}/example/flash-0.bin" digest)
file(STRINGS "${DATA}/update-example.flash.sha256" expected LIMIT_COUNT 1)
if(NOT digest STREQUAL expected)
    message(FATAL_ERROR "the flash image differs from the one the example package leaves: ${digest}, not ${expected}")
endif()

# Japanese file names, in the package (UTF-8) and in the path to it.
set(folder "${WORK}/更新")
file(MAKE_DIRECTORY "${folder}/画像")
string(REPEAT "KDM-9 firmware " 100 firmware) # 1500 bytes
file(WRITE "${folder}/画像/ファーム.bin" "${firmware}")
file(WRITE "${folder}/パッケージ.v5b" "download,画像/ファーム.bin,&h10000\n")
run_kdmctl("${folder}" update --quiet "${folder}/パッケージ.v5b")
file(READ "${folder}/画像/ファーム.bin" image HEX)
file(READ "${folder}/flash-0.bin" written OFFSET 65536 LIMIT 1500 HEX)
if(NOT written STREQUAL image)
    message(FATAL_ERROR "the image named in Japanese is not in the flash at 0x10000")
endif()
message(STATUS "kdmctl.exe: the example's flash image and the Japanese-named image are as on Linux")
