# The simulated devices and fakes of tests/sim without the test entry point, for programs that
# bring their own main (fuzz targets, benchmarks).
if(NOT TARGET kvxio_sim_nomain)
  file(GLOB KVXIO_SIM_NOMAIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/sim/*.cpp)
  list(REMOVE_ITEM KVXIO_SIM_NOMAIN_SOURCES ${CMAKE_SOURCE_DIR}/tests/sim/test_main.cpp)
  add_library(kvxio_sim_nomain STATIC ${KVXIO_SIM_NOMAIN_SOURCES})
  target_include_directories(kvxio_sim_nomain PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(kvxio_sim_nomain PUBLIC kvxio_core)
  target_compile_definitions(kvxio_sim_nomain PUBLIC
    KVXIO_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    KVXIO_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()
