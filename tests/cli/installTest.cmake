# Installs the build tree under a fresh prefix, runs the installed korvan on an example without naming the
# module, and builds and runs a small program against the installed package that runs the example too.
# Variables: BUILD_DIR, WORK_DIR, CONSUMER_DIR, GENERATOR, CONSUMER_FLAGS (compiler and linker flags),
# BINDIR, LIBDIR, INCLUDEDIR, MODULEDIR, MODULE_FILE_NAME, EXAMPLE.

include(${CMAKE_CURRENT_LIST_DIR}/../support/installSteps.cmake)
install_fresh()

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

build_consumer(-DSYSTEM_FILE=${EXAMPLE})
run_step("running the consumer" ${WORK_DIR}/consumer/consumer)
if(NOT step_output STREQUAL "times: 10\nmodule: QUORX:runTime:WrongNumberOfInputs\nsystem: 5 rules, 1010 implied values\n")
  message(FATAL_ERROR "unexpected output of the consumer:\n${step_output}")
endif()
