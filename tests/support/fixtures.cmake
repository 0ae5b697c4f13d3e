# The console's fixtures without a test framework (working folder, clock, error recorder, the console run
# against a controller, the simulator's model answering in this process) and the pull study of the
# report's errors on them: for the tests and the benchmarks alike. Defined once, by whichever of them
# comes first.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/kits.cmake)

add_library(pendulum_test_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_run.cpp ${CMAKE_CURRENT_LIST_DIR}/lockstep_model.cpp)
target_link_libraries(pendulum_test_fixtures PUBLIC pendulum_app pendulum_test_kits pendulum_sim_model)

# The pull study's runs, their truth, pulls, table and histograms.
add_library(pendulum_pull_study STATIC ${CMAKE_CURRENT_LIST_DIR}/pull_study.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pull_picture.cpp)
target_link_libraries(pendulum_pull_study PUBLIC pendulum_test_fixtures pendulum_report_analysis
    pendulum_run PRIVATE fmt::fmt Qt6::Gui)
