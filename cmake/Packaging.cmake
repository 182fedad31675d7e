# Manual pages, compressed as distributions ship them, and the Debian package (cpack -G DEB).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(restova_man_pages restova.1 restova-pack.1)
set(restova_compressed_man_pages)
foreach(page ${restova_man_pages})
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
        COMMAND ${GZIP_EXECUTABLE} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/data/man/${page} > ${compressed}
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/man/${page}
        VERBATIM)
    list(APPEND restova_compressed_man_pages ${compressed})
endforeach()
add_custom_target(restova_man_pages ALL DEPENDS ${restova_compressed_man_pages})
install(FILES ${restova_compressed_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(restova_changelog ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${restova_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/doc
    COMMAND ${GZIP_EXECUTABLE} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/data/doc/changelog > ${restova_changelog}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/doc/changelog
    VERBATIM)
add_custom_target(restova_changelog ALL DEPENDS ${restova_changelog})
# Debian looks for these under the package's own name.
install(FILES ${restova_changelog} data/doc/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/restova)

set(CPACK_PACKAGE_NAME restova)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_CONTACT "Velmora <packages@restova.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "break reminder with an animated companion")
set(CPACK_PACKAGE_DESCRIPTION
    "Restova lives in the system tray and, at the interval set for each action,\n\
puts an animated companion on top of every display to remind you to bring\n\
water, rest your eyes, eat some fruit or stretch. Actions come from packages\n\
with transparent videos, checked and installed with restova-pack.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://restova.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
