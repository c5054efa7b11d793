# Run by CPack on each package's staged files before it packs them: every
# ELF file is stripped as Debian's dh_strip strips its own packages, the
# debugging symbols and the compiler's notes (.comment, .note) removed, and
# for a module all that no link needs.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file ${files})
  if(IS_SYMLINK ${file})
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  set(options --remove-section=.comment --remove-section=.note)
  if(file MATCHES "\\.so$")
    list(APPEND options --strip-unneeded)
  endif()
  execute_process(COMMAND ${CPACK_KELVORAN_STRIP} ${options} ${file} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CPACK_KELVORAN_STRIP} could not strip ${file}")
  endif()
endforeach()
