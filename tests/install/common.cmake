# SPDX-License-Identifier: MIT
# What the install checks share: running a step and stopping with its output when it fails, and
# the caller's part of a door run.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${result}): ${command}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

# The compiler and linker flags pkg-config gives for `module` of the kit installed in PREFIX;
# pkg-config's options when more are given (--cflags, --static --libs, ...).
function(pkg_config_flags module out)
  file(GLOB_RECURSE pc_file ${PREFIX}/${module}.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  set(options ${ARGN})
  if(NOT options)
    set(options --cflags --libs)
  endif()
  execute_process(COMMAND pkg-config ${options} ${module} OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# Runs DOOR (with PARAMETERS, in folder DIR) for a caller with run_door.py. STEPS is
# "WAIT|KEYS|WAIT|KEYS...": wait for a text from the door, then type; EXPECT is a text the caller
# must have got by the end.
function(run_door_for_caller door dir)
  string(REPLACE "|" ";" steps "${STEPS}")
  set(step_args "")
  list(LENGTH steps count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR k "${i} + 1")
    list(GET steps ${i} wait)
    list(GET steps ${k} keys)
    list(APPEND step_args --step "${wait}" "${keys}")
  endforeach()
  separate_arguments(parameters UNIX_COMMAND "${PARAMETERS}")
  run(${PYTHON} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run_door.py --dir ${dir} ${step_args}
    --expect "${EXPECT}" -- ${door} ${parameters})
endfunction()
