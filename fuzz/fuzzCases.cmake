# The fuzz cases as a library, for the fuzz targets and for the tests that replay their inputs. The record
# builder comes from the test support library where the tests are built, else from its source.
include_guard(GLOBAL)
add_library(korvan_fuzz_cases STATIC
  ${PROJECT_SOURCE_DIR}/fuzz/checkedCall.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/valueFileCase.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/recordCase.cpp)
target_include_directories(korvan_fuzz_cases PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(korvan_fuzz_cases PUBLIC korvan_frontend korvan_host)
if(TARGET korvan_test_support)
  target_link_libraries(korvan_fuzz_cases PUBLIC korvan_test_support)
else()
  target_sources(korvan_fuzz_cases PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fisBuilder.cpp)
endif()
