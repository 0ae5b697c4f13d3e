# Installs the build into a temporary prefix and checks that the programs, the desktop entry and the
# icon land in their standard places. Run by CTest with -DBUILD_DIR=...
if(NOT BUILD_DIR)
    message(FATAL_ERROR "BUILD_DIR not set")
endif()
set(prefix "${BUILD_DIR}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(file
        bin/pendulum-console
        bin/pendulum-sim
        bin/pendulum-report
        bin/pendulum-web
        share/man/man1/pendulum-web.1.gz
        share/applications/org.pendulumconsole.Console.desktop
        share/icons/hicolor/scalable/apps/org.pendulumconsole.Console.svg)
    if(NOT EXISTS "${prefix}/${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
    execute_process(COMMAND ${VALIDATE} "${prefix}/share/applications/org.pendulumconsole.Console.desktop"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "desktop entry is not valid")
    endif()
endif()
file(REMOVE_RECURSE "${prefix}")
message(STATUS "install layout: 3 programs, desktop entry and icon in place")
