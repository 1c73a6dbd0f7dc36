# Builds a door's one source file with nothing but a compiler and pkg-config, against the kit
# installed in PREFIX, then runs it for a caller (see common.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB_RECURSE pc_file ${PREFIX}/zelvoran.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND pkg-config --cflags --libs zelvoran OUTPUT_VARIABLE flags
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} ${SOURCE} ${flags} -o ${WORK_DIR}/door)
run_door_for_caller(${WORK_DIR}/door ${WORK_DIR})
