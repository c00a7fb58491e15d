# Installs the build tree under a fresh prefix, builds the program in systemConsumer against it with
# find_package(korvan) alone, and runs it on examples with the installed module as its default: each output
# must be the one `korvan run --format json` prints for the same inputs. Both write the shortest decimal
# that reads back to the single, so equal text is equal bits.
# Variables: BUILD_DIR, WORK_DIR, CONSUMER_DIR, GENERATOR, CONSUMER_FLAGS, KORVAN, EXAMPLES_DIR.

include(${CMAKE_CURRENT_LIST_DIR}/../support/installSteps.cmake)
install_fresh()
build_consumer()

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
