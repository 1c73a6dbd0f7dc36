# SPDX-License-Identifier: MIT
# Installs the kit from BUILD_DIR into PREFIX, as a door author would: `cmake --install`; the
# console client comes with it.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${PREFIX})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
# The sysop's console client comes with the kit.
if(NOT EXISTS ${PREFIX}/bin/zelvoran-console)
  message(FATAL_ERROR "cmake --install put no zelvoran-console in ${PREFIX}/bin")
endif()
