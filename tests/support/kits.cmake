# Children, loopback UDP and the running simulator, without a test framework: for the tests, the
# benchmarks and the fuzz harness alike. Defined once, by whichever of them comes first.
include_guard(GLOBAL)

add_library(pendulum_test_kits STATIC
    ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/loopback_peer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sim_process.cpp)
target_include_directories(pendulum_test_kits PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(pendulum_test_kits PUBLIC Qt6::Core)
target_compile_definitions(pendulum_test_kits PRIVATE
    PENDULUM_SIM_PATH="$<$<TARGET_EXISTS:pendulum-sim>:$<TARGET_FILE:pendulum-sim>>")
if(TARGET pendulum-sim)
    add_dependencies(pendulum_test_kits pendulum-sim)
endif()
