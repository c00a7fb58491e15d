# Installs the build tree under a fresh prefix and imports the installed package there (from a folder
# without the build tree's package): its default module file is the installed one, and a system file runs
# through it.
# Variables: BUILD_DIR, WORK_DIR, PYTHON, PYTHONDIR, MODULEDIR, MODULE_FILE_NAME, EXAMPLE.

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${err}")
endif()

set(script [=[
import sys, korvan, korvan.dask
module = korvan.load()
assert module.path == sys.argv[1], (module.path, sys.argv[1])
assert korvan.__file__.startswith(sys.argv[2]), korvan.__file__
implied = korvan.System.load(sys.argv[3]).imply([0, 0.35, 0.8, 0.2, 0])
print(sorted(implied.sets), implied.sets["valve"].shape)
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${PYTHONDIR}
                  ${PYTHON} -c "${script}" ${prefix}/${MODULEDIR}/${MODULE_FILE_NAME} ${prefix}/${PYTHONDIR} ${EXAMPLE}
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "['fan', 'valve'] (101, 5)\n")
  message(FATAL_ERROR "the installed package failed (${status}):\n${out}\n${err}")
endif()
