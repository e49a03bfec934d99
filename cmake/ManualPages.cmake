# mervane_manual_page(<target> <one-line description> [COMPONENT <component>] [INCLUDE <file>])
# Makes the program's manual page from its own --help and --version at build
# time, with the sections of a help2man include file and the manual's list
# of pages (SEE ALSO) added, and installs it in share/man/man1, in the
# given install component or the default one. The program is only asked for those two
# answers, which touch no file or device.
include(GNUInstallDirs)
find_program(HELP2MAN help2man REQUIRED)
set(MERVANE_MANUAL_PAGES_SEE_ALSO ${CMAKE_CURRENT_LIST_DIR}/../packaging/manual.h2m)

function(mervane_manual_page target description)
  cmake_parse_arguments(PAGE "" "INCLUDE;COMPONENT" "" ${ARGN})
  set(component_option "")
  if(PAGE_COMPONENT)
    set(component_option COMPONENT ${PAGE_COMPONENT})
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  set(includes ${MERVANE_MANUAL_PAGES_SEE_ALSO})
  if(PAGE_INCLUDE)
    list(PREPEND includes ${PAGE_INCLUDE})
  endif()
  list(TRANSFORM includes PREPEND --include= OUTPUT_VARIABLE include_options)
  # Installed compressed, as Debian wants manual pages; -n keeps the name and
  # time stamp out, so the same sources give the same file.
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${HELP2MAN} --no-info --section=1 --name=${description} ${include_options} --output=${page}
            $<TARGET_FILE:${target}>
    COMMAND gzip -9n -f ${page}
    DEPENDS ${target} ${includes}
    COMMENT "Manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}-manual-page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${component_option})
endfunction()
