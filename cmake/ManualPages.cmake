# mervane_manual_page(<target> <one-line description>)
# Makes the program's manual page from its own --help and --version at build
# time and installs it in share/man/man1. The program is only asked for those
# two answers, which touch no file or device.
include(GNUInstallDirs)
find_program(HELP2MAN help2man REQUIRED)

function(mervane_manual_page target description)
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  # Installed compressed, as Debian wants manual pages; -n keeps the name and
  # time stamp out, so the same sources give the same file.
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${HELP2MAN} --no-info --section=1 --name=${description} --output=${page} $<TARGET_FILE:${target}>
    COMMAND gzip -9n -f ${page}
    DEPENDS ${target}
    COMMENT "Manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}-manual-page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
