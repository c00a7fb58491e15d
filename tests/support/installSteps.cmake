# The steps of the tests that install the build tree and build a program against it, for cmake -P scripts
# that set BUILD_DIR, WORK_DIR, CONSUMER_DIR, GENERATOR and CONSUMER_FLAGS (compiler and linker flags).

# Runs a command; a failure stops the script with what it printed. step_output: its standard output.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

# Installs the build tree under a fresh WORK_DIR/prefix, which `prefix` names.
macro(install_fresh)
  file(REMOVE_RECURSE ${WORK_DIR})
  set(prefix ${WORK_DIR}/prefix)
  run_step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
endmacro()

# Configures (with any extra arguments) and builds the program in CONSUMER_DIR against the installed tree,
# in WORK_DIR/consumer.
function(build_consumer)
  run_step("configuring the consumer" ${CMAKE_COMMAND} -G ${GENERATOR} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer
           -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}"
           "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}" ${ARGN})
  run_step("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
endfunction()
