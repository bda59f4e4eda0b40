# What cmake --install puts in place besides the program, and the packages made of it:
# `cmake --build --preset native --target package` gives a .deb and a .tar.gz, the Windows
# build a .zip of dovrin.exe and its read-me.

set(CPACK_PACKAGE_NAME dovrin)
set(CPACK_PACKAGE_VENDOR Halvord)
set(CPACK_PACKAGE_CONTACT "Halvord <dovrin@halvord.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "give downloaded files the extension that matches their content")
set(CPACK_PACKAGE_DESCRIPTION
    "Dovrin reads the first 32 bytes of each file, recognises RAR, ZIP and LHA\n\
archives and one MP3 frame header, and renames a file in its own folder when\n\
its extension is wrong: foo.txt holding a RAR becomes foo.rar. It never\n\
writes a file and never replaces one. It checks the files named or dropped\n\
on it, or every plain file of a folder it asks for, and leaves alone what is\n\
named right already, numbered volumes and split parts, and downloads still\n\
in progress.")

if(DOVRIN_SYSTEM STREQUAL "posix")
  # Man pages and the changelog are installed compressed, as Debian has them.
  set(generated ${PROJECT_BINARY_DIR}/generated)
  configure_file(docs/dovrin.1 ${generated}/dovrin.1 @ONLY)
  configure_file(res/debian/changelog ${generated}/changelog COPYONLY)
  foreach(name dovrin.1 changelog)
    add_custom_command(OUTPUT ${generated}/${name}.gz
                       COMMAND gzip -9 -n -k -f ${name}
                       WORKING_DIRECTORY ${generated}
                       DEPENDS ${generated}/${name} VERBATIM)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${generated}/dovrin.1.gz ${generated}/changelog.gz)

  install(FILES ${generated}/dovrin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Actions on a selection in Dolphin: on files, and on folders through --folder.
  install(FILES res/kio/dovrin-repair-files.desktop res/kio/dovrin-repair-folder.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus)
  install(FILES res/debian/copyright ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The folder chooser loads GTK only when it shows the dialog; without it the question is
  # asked on the terminal.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgtk-3-0t64 | libgtk-3-0")
else()
  # The program is dovrin.exe alone; the read-me has the line ends Notepad expects.
  configure_file(res/README-windows.txt ${PROJECT_BINARY_DIR}/generated/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(TARGETS dovrin RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/generated/README.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
endif()

include(CPack)
