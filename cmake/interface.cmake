# SPDX-License-Identifier: MIT
# The door author's interface: the headers that are installed, staged in the build tree as they
# will be installed, and the pkg-config files.

# Installed for every door: the session core, the text type, the runtime, files and console, the
# environment helpers, the driver layer; zelvoran.h brings them all in.
set(ZELVORAN_PUBLIC_HEADERS
  zelvoran.h
  comm/driver.h
  door/colour.h door/drop_file.h door/input.h door/line_editor.h door/output.h door/program.h door/remote_access.h
  door/screen_file.h door/session.h door/start.h door/status_bar.h door/text_device.h door/warnings.h
  door/box.h door/chat.h door/log.h door/shared_file.h door/text_codes.h
  env/multitasker.h env/text.h env/video.h
  platform/caller_terminal.h platform/console.h platform/files.h platform/runtime.h platform/runtime_core.h
  platform/short_text.h platform/hw/com_ports.h)
# Installed for a door's tests (zelvoran::testing); testing.h brings them all in.
set(ZELVORAN_TESTING_HEADERS
  testing.h
  testing/program_end.h testing/scratch_directory.h
  platform/interrupt_types.h platform/machine.h platform/test_machine.h)

# The staged tree: <zelvoran/...> inside the project finds exactly what an install holds.
set(ZELVORAN_STAGED_INCLUDE ${PROJECT_BINARY_DIR}/include)
file(REMOVE_RECURSE ${ZELVORAN_STAGED_INCLUDE})
foreach(header ${ZELVORAN_PUBLIC_HEADERS} ${ZELVORAN_TESTING_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  file(MAKE_DIRECTORY ${ZELVORAN_STAGED_INCLUDE}/zelvoran/${folder})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${ZELVORAN_STAGED_INCLUDE}/zelvoran/${header}
    SYMBOLIC COPY_ON_ERROR)
endforeach()

# zelvoran.pc and zelvoran-testing.pc, relocatable: the prefix is found from the file's own place,
# so that `cmake --install build --prefix DIR` works with PKG_CONFIG_PATH=DIR/<libdir>/pkgconfig.
function(zelvoran_pkg_config_files)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(ZELVORAN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(ZELVORAN_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  else()
    file(RELATIVE_PATH up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(ZELVORAN_PC_PREFIX "\${pcfiledir}/${up}")
    set(ZELVORAN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(ZELVORAN_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    set(ZELVORAN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  # The headers need only the kit's include folder and C++20, which the door asks for itself
  # (the docs say so), so no -std and none of ncurses's macros reach --cflags: ncurses and
  # libtelnet are named as libraries, not as required modules. A static kit makes a plain
  # `--libs` name them; a shared one links them itself. `--static` adds what a link of static
  # libraries needs of theirs, and zlib, which libtelnet compresses with and its own .pc leaves
  # out.
  list(JOIN NCURSESW_LDFLAGS " " ncursesw_libs)
  list(JOIN LIBTELNET_LDFLAGS " " libtelnet_libs)
  list(JOIN NCURSESW_STATIC_LDFLAGS " " ncursesw_static_libs)
  list(JOIN LIBTELNET_STATIC_LDFLAGS " " libtelnet_static_libs)
  if(BUILD_SHARED_LIBS)
    set(ZELVORAN_PC_LIBS "")
  else()
    set(ZELVORAN_PC_LIBS "${ncursesw_libs} ${libtelnet_libs}")
  endif()
  set(ZELVORAN_PC_LIBS_PRIVATE "${ncursesw_static_libs} ${libtelnet_static_libs} -lz")
  foreach(name zelvoran zelvoran-testing)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${PROJECT_BINARY_DIR}/${name}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endforeach()
endfunction()

# The reference: `make docs` (the target docs) runs Doxygen on the installed headers and the
# guide, and fails on any warning, an undocumented public name among them.
find_program(ZELVORAN_DOXYGEN doxygen)
if(ZELVORAN_DOXYGEN)
  set(ZELVORAN_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
  set(ZELVORAN_DOCS_INPUT "\"${PROJECT_SOURCE_DIR}/docs/guide.md\"")
  foreach(header ${ZELVORAN_PUBLIC_HEADERS} ${ZELVORAN_TESTING_HEADERS})
    string(APPEND ZELVORAN_DOCS_INPUT " \"${PROJECT_SOURCE_DIR}/${header}\"")
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  add_custom_target(docs COMMAND ${ZELVORAN_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile
    COMMENT "The reference in ${ZELVORAN_DOCS_OUTPUT}/html" VERBATIM)
endif()
