# Installs the build tree under a fresh prefix, builds the program in systemConsumer against it with
# find_package(korvan) alone, and runs it on examples with the installed module as its default: each output
# must be the one `korvan run --format json` prints for the same inputs. Both write the shortest decimal
# that reads back to the single, so equal text is equal bits.
# Variables: BUILD_DIR, WORK_DIR, CONSUMER_DIR, GENERATOR, CONSUMER_FLAGS, KORVAN, EXAMPLES_DIR.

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
run_step("configuring the consumer" ${CMAKE_COMMAND} -G ${GENERATOR} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer
         -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
run_step("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)

# Example, then its inputs in input order.
foreach(case "tipping.json;7.5;9" "tipping.json;3;8" "heating.json;14;-1" "heating.json;26;0.5")
  list(POP_FRONT case example)
  list(JOIN case "," inputs)
  run_step("korvan run" ${KORVAN} run ${EXAMPLES_DIR}/${example} --inputs ${inputs} --format json)
  if(NOT step_output MATCHES "\"outputs\":{([^}]*)}")
    message(FATAL_ERROR "no outputs in the output of korvan run:\n${step_output}")
  endif()
  string(REGEX REPLACE "\"[^\"]*\":" "" expected "${CMAKE_MATCH_1}")
  string(REPLACE "," "\n" expected "${expected}\n")
  run_step("the consumer" ${WORK_DIR}/consumer/evaluate ${EXAMPLES_DIR}/${example} ${case})
  if(NOT step_output STREQUAL expected)
    message(FATAL_ERROR "${example} at ${inputs}: the consumer printed\n${step_output}korvan run printed\n${expected}")
  endif()
endforeach()
