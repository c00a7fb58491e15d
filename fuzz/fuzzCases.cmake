# The fuzz cases as a library, for the fuzz targets and for the tests that replay their inputs. The record
# builder comes from the test kit (tests/support), which needs no GoogleTest.
include_guard(GLOBAL)
add_library(korvan_fuzz_cases STATIC
  ${PROJECT_SOURCE_DIR}/fuzz/checkedCall.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/valueFileCase.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/recordCase.cpp)
target_include_directories(korvan_fuzz_cases PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(korvan_fuzz_cases PUBLIC korvan_frontend korvan_host)
target_link_libraries(korvan_fuzz_cases PUBLIC korvan_testkit)
