# Installs the build tree under a fresh prefix, runs the installed korvan on an example without naming the
# module, and builds and runs a small program against the installed package that runs the example too.
# Variables: BUILD_DIR, WORK_DIR, CONSUMER_DIR, GENERATOR, CONSUMER_FLAGS (compiler and linker flags),
# BINDIR, LIBDIR, INCLUDEDIR, MODULEDIR, MODULE_FILE_NAME, EXAMPLE.

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run_step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(installed
    ${BINDIR}/korvan
    ${LIBDIR}/libkorvan.so
    ${MODULEDIR}/${MODULE_FILE_NAME}
    ${INCLUDEDIR}/korvan/host.hpp
    ${INCLUDEDIR}/korvan/host_api.h
    ${INCLUDEDIR}/korvan/frontend/systemFile.h
    ${LIBDIR}/libkorvan_frontend.a
    ${LIBDIR}/cmake/korvan/korvanConfig.cmake
    ${LIBDIR}/cmake/korvan/korvanConfigVersion.cmake
    ${LIBDIR}/cmake/korvan/korvanTargets.cmake)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

run_step("installed korvan run" ${prefix}/${BINDIR}/korvan run ${EXAMPLE})
if(NOT step_output MATCHES "^case 1: temperature = 14, trend = -1 -> valve = ")
  message(FATAL_ERROR "unexpected output of the installed korvan:\n${step_output}")
endif()

run_step("configuring the consumer" ${CMAKE_COMMAND} -G ${GENERATOR} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer
         -DCMAKE_PREFIX_PATH=${prefix} -DSYSTEM_FILE=${EXAMPLE} "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
run_step("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run_step("running the consumer" ${WORK_DIR}/consumer/consumer)
if(NOT step_output STREQUAL "times: 10\nmodule: QUORX:runTime:WrongNumberOfInputs\nsystem: 5 rules, 1010 implied values\n")
  message(FATAL_ERROR "unexpected output of the consumer:\n${step_output}")
endif()
