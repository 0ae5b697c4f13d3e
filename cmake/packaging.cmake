# Debian package for operators' machines: the three programs, the desktop entry and icon (installed by
# the project's own rules), a man page for each program and the operator's guide.
#
#   cmake --build --preset release --target package    ->  build/release/pendulum-console_<v>_<arch>.deb
#
# The package's dependencies are computed from the binaries by dpkg-shlibdeps (package dpkg-dev).
include(GNUInstallDirs)

set(PENDULUM_PACKAGE_NAME pendulum-console)
set(PENDULUM_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PENDULUM_PACKAGE_NAME})

# Man pages, compressed as Debian keeps them (-n: no name or time stamp, so the result is reproducible).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(pendulum_man_pages)
foreach(page pendulum-console pendulum-sim pendulum-report pendulum-web)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page}.1)
    set(plain ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1)
    add_custom_command(OUTPUT ${plain}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
        COMMAND ${GZIP_PROGRAM} -9 -n -f ${plain}
        DEPENDS ${source}
        COMMENT "Compressing man page ${page}.1"
        VERBATIM)
    list(APPEND pendulum_man_pages ${plain}.gz)
endforeach()
add_custom_target(man-pages ALL DEPENDS ${pendulum_man_pages})
install(FILES ${pendulum_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian's copyright file and the package's changelog, compressed as Debian keeps it (a native
# package's is changelog.gz).
set(pendulum_changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
add_custom_command(OUTPUT ${pendulum_changelog}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/data/debian/changelog ${pendulum_changelog}
    COMMAND ${GZIP_PROGRAM} -9 -n -f ${pendulum_changelog}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/debian/changelog
    COMMENT "Compressing the package's changelog"
    VERBATIM)
add_custom_target(package-changelog ALL DEPENDS ${pendulum_changelog}.gz)
install(FILES ${pendulum_changelog}.gz DESTINATION ${PENDULUM_DOC_DIR})
install(FILES data/debian/copyright DESTINATION ${PENDULUM_DOC_DIR})

# The operator's guide with its pictures; the guide links them as guide/*.png.
install(FILES docs/operator-guide.md docs/web.md DESTINATION ${PENDULUM_DOC_DIR})
install(DIRECTORY docs/guide DESTINATION ${PENDULUM_DOC_DIR} FILES_MATCHING PATTERN "*.png")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PENDULUM_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pendulum console project")
set(CPACK_PACKAGE_CONTACT "Pendulum console maintainers <maintainers@pendulum-console.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator's console for a long free (Foucault) pendulum")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The console trades one UDP datagram every 100 ms with the pendulum's controller
board, shows the bob's track on a compass display, the swing ellipse, the
precession angle, sixteen status lamps and a strip chart of the slow signals,
and writes three dated log files (data, events, raw Hall data) in the folder
it is started from.

The package also holds pendulum-sim, a stand-in for the controller board that
runs on this machine; pendulum-report, which fits the precession rate from
the data logs and draws its charts; and pendulum-web, the live page, its
alerts and metrics, with the service pendulum-web.service (options in
/etc/default/pendulum-web) reading the site's log folder /var/lib/pendulum,
which members of the pendulum group write. The operator's guide is in
/usr/share/doc/${PENDULUM_PACKAGE_NAME}/operator-guide.md.

This build talks to the controller at ${CONTROLLER_IP}, port ${CONTROLLER_PORT}, unless
it is started with --controller HOST[:PORT] (a technician's way to point it at
another board). To build a package for a board at another address, run in the
source tree

  cmake --preset release -DCONTROLLER_IP=<the board's IPv4 address>
  cmake --build --preset release --target package

and install the .deb that appears in build/release.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window asks for Arial and Sans: these give the same text widths; without them the text still shows.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
# Puts the page's options into /etc/default on the first install; a purge takes them away.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/data/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/data/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)

if(PENDULUM_BUILD_TESTS)
    # The service unit and the console's AppStream metadata, as systemd and AppStream read them.
    set(web_args)
    if(TARGET pendulum-web)
        set(web_args --web $<TARGET_FILE:pendulum-web>)
    endif()
    add_test(NAME ServiceAndMetadata
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/check_service.sh
                     --source ${CMAKE_CURRENT_SOURCE_DIR} ${web_args})
    # Builds the package into a temporary folder, unpacks it and runs the unpacked console.
    add_test(NAME PackageContents
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/check_package.sh
                     --cpack ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
                     --controller ${CONTROLLER_IP})
    set_tests_properties(PackageContents PROPERTIES TIMEOUT 600 LABELS end-to-end)
    set_tests_properties(ServiceAndMetadata PROPERTIES LABELS end-to-end)
endif()
