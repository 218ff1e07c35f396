# Installation (cmake --install) and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

set(ZORBE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/zorbe-mp3)

# The manual page carries the project's version. Debian wants it and the changelog gzipped;
# -n keeps name and time out, so the package's bytes do not depend on when it was built.
configure_file(${PROJECT_SOURCE_DIR}/man/zorbe-mp3.1.in ${PROJECT_BINARY_DIR}/man/zorbe-mp3.1 @ONLY)
find_program(ZORBE_GZIP gzip REQUIRED)
set(ZORBE_MAN_PAGE ${PROJECT_BINARY_DIR}/packaging/zorbe-mp3.1.gz)
set(ZORBE_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
function(zorbe_gzip source target)
  add_custom_command(OUTPUT ${target}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
                     COMMAND ${ZORBE_GZIP} -9nc ${source} > ${target}
                     DEPENDS ${source} VERBATIM)
endfunction()
zorbe_gzip(${PROJECT_BINARY_DIR}/man/zorbe-mp3.1 ${ZORBE_MAN_PAGE})
zorbe_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${ZORBE_CHANGELOG})
add_custom_target(zorbe_install_files ALL DEPENDS ${ZORBE_MAN_PAGE} ${ZORBE_CHANGELOG})

install(TARGETS ${ZORBE_INSTALLED_EXECUTABLE} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET zorbe-transcode)
  # Where the program looks for it, beside its bin. A private folder below lib/zorbe-mp3, so
  # that no ldconfig runs for it: it is no library anything links.
  install(TARGETS zorbe-transcode LIBRARY DESTINATION lib/zorbe-mp3/modules)
endif()
if(TARGET zorbe-title-font)
  install(TARGETS zorbe-title-font LIBRARY DESTINATION lib/zorbe-mp3/modules)
endif()
install(FILES ${ZORBE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright ${ZORBE_CHANGELOG} DESTINATION ${ZORBE_DOC_DIR})
install(DIRECTORY docs/ DESTINATION ${ZORBE_DOC_DIR}/docs OPTIONAL)

set(CPACK_PACKAGE_NAME zorbe-mp3)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zorbe-MP3 developers <zorbe-mp3@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert MP3 files into SWF movies that stream the audio")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description; CPack puts the summary in front of it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "zorbe-mp3 copies the frames of an MP3 file unchanged into a Shockwave Flash
movie, spread over its frames so that the song plays in step with the frame
rate. The movie carries the song's title, artist and album as variables, an
optional stop and jump of the main movie at its end, and on request per-frame
spectrum levels from a partial Layer III decoder. Other audio (MP3 at other
rates, WAV, FLAC, Ogg, M4A, the sound of a video) it decodes and encodes anew
on request, and it writes a player movie with a web page that plays a run's
songs in the Ruffle runtime. It runs from the command line and as a CGI
program under a web server.")
# Dependencies of whatever shared libraries the executable links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
