# SPDX-License-Identifier: MIT
# The libraries of the layers, and the checks that each reaches only the layers under it.

# zelvoran_add_layer(<name> <sources...>): a library of the kit's tree, its sources including
# each other from the top of the tree; a door includes <zelvoran/...>, from the installed tree
# or, inside the project, from the staged one. Static unless BUILD_SHARED_LIBS is on; a shared
# one is versioned by the kit's major and minor version (libzelvoran_kit.so.0.1), as the
# package's compatibility is, and linked with --no-undefined, so that it too reaches no layer it
# does not link.
function(zelvoran_add_layer name)
  add_library(${name} ${ARGN})
  if(BUILD_SHARED_LIBS)
    set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${ZELVORAN_STAGED_INCLUDE}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${name} PUBLIC cxx_std_20)
endfunction()

# zelvoran_check_layer(<layer> <libraries under it...>): a program of every object of <layer>,
# linked with only the libraries under it; a call into any other layer fails to link it.
function(zelvoran_check_layer layer)
  set(check layer_check_${layer})
  add_executable(${check} ${PROJECT_SOURCE_DIR}/cmake/layers/empty_main.cpp)
  target_link_libraries(${check} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${layer}>" ${ARGN})
  set_target_properties(${check} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/layers)
endfunction()

# The PC model stands alone; the host on the model; the kit on the contract, which the host and
# the model meet; the test machine on all three.
function(zelvoran_check_layers)
  if(BUILD_SHARED_LIBS)
    return()  # each shared library is checked as it is linked (--no-undefined)
  endif()
  zelvoran_check_layer(zelvoran_pc)
  zelvoran_check_layer(zelvoran_host zelvoran_pc)
  zelvoran_check_layer(zelvoran_kit zelvoran_host)
  zelvoran_check_layer(zelvoran_testing zelvoran)
endfunction()
