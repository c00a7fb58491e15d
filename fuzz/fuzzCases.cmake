# The fuzz cases as a library, for the fuzz targets and for the tests that replay their inputs. The record
# builder comes from the test kit (tests/support), which needs no GoogleTest; the plots are checked with expat.
include_guard(GLOBAL)
find_package(EXPAT REQUIRED)
add_library(korvan_fuzz_cases STATIC
  ${PROJECT_SOURCE_DIR}/fuzz/checkedCall.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/valueFileCase.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/recordCase.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/systemFileCase.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/casesFileCase.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/exchangeFileCase.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/checkedRun.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/documentChecks.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/scratchFile.cpp)
target_include_directories(korvan_fuzz_cases PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(korvan_fuzz_cases PUBLIC korvan_frontend korvan_host EXPAT::EXPAT)
target_link_libraries(korvan_fuzz_cases PUBLIC korvan_testkit)
