# End-to-end tests: run the built binary against the test doubles.

# The program as released but for bounds that only test builds can set.
function(velmora_test_binary name)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/src/main.cc)
  target_link_libraries(${name} PRIVATE ${VELMORA_MAIN_USES})
  target_compile_definitions(${name} PRIVATE
    VELMORA_VERSION="${VELMORA_VERSION}"
    VELMORA_DEFAULT_CLIENT_ID="${VELMORA_DEFAULT_CLIENT_ID}"
    VELMORA_TENANT="${VELMORA_TENANT}"
    VELMORA_BROKER_URL="${VELMORA_BROKER_URL}"
    VELMORA_AUTHORITY_URL="${VELMORA_AUTHORITY_URL}"
    VELMORA_GRAPH_URL="${VELMORA_GRAPH_URL}"
    ${ARGN})
endfunction()
# A Graph request time-out of 1 second instead of 30, for the stalled-answer tests.
velmora_test_binary(velmora_fault_timeout VELMORA_TEST_REQUEST_TIMEOUT_SECONDS=1)
# Throttling waits of 2 seconds at most instead of 3 minutes, and Graph answers
# of 1 MiB at most instead of 256 MiB, for the tests of those bounds.
velmora_test_binary(velmora_short_bounds VELMORA_TEST_LONGEST_RETRY_WAIT_SECONDS=2
                    VELMORA_TEST_ANSWER_LIMIT_BYTES=1048576)
file(GLOB e2e_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*_test.cc)
if(e2e_sources)
  add_executable(e2e_tests ${e2e_sources} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/harness.cc)
  target_include_directories(e2e_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(e2e_tests PRIVATE velmora_doubles velmora_json GTest::gtest_main GTest::gmock)
  target_compile_definitions(e2e_tests PRIVATE VELMORA_BINARY="$<TARGET_FILE:velmora>"
                             VELMORA_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/e2e/golden"
                             VELMORA_FAULT_TIMEOUT_BINARY="$<TARGET_FILE:velmora_fault_timeout>"
                             VELMORA_FAULT_TIMEOUT_SECONDS=1
                             VELMORA_SHORT_BOUNDS_BINARY="$<TARGET_FILE:velmora_short_bounds>"
                             VELMORA_SHORT_RETRY_WAIT_SECONDS=2 VELMORA_SHORT_ANSWER_LIMIT_BYTES=1048576)
  add_dependencies(e2e_tests velmora velmora_fault_timeout velmora_short_bounds)
  gtest_discover_tests(e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()

# Sign-in tests run velmora builds whose identity platform, Graph root and token
# broker are the doubles on 127.0.0.1:18761, whose callback wait is 3 seconds and
# whose wait for the configuration lock is 5 (values only these test builds can set). They share ports 8765 and 18761, so
# ctest never runs two of them at once.
function(velmora_sign_in_binary name broker)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/src/main.cc)
  target_link_libraries(${name} PRIVATE ${VELMORA_MAIN_USES})
  target_compile_definitions(${name} PRIVATE
    VELMORA_VERSION="${VELMORA_VERSION}"
    VELMORA_DEFAULT_CLIENT_ID="e2e-client-id"
    VELMORA_TENANT="e2e-tenant"
    VELMORA_BROKER_URL="${broker}"
    VELMORA_AUTHORITY_URL="http://127.0.0.1:18761/"
    VELMORA_GRAPH_URL="http://127.0.0.1:18761/v1.0"
    VELMORA_TEST_CALLBACK_WAIT_SECONDS=3
    VELMORA_TEST_LOCK_WAIT_SECONDS=5)
endfunction()
velmora_sign_in_binary(velmora_sign_in_direct "")
velmora_sign_in_binary(velmora_sign_in_broker "http://127.0.0.1:18761/broker")

file(GLOB sign_in_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/auth/*_test.cc)
if(sign_in_sources)
  add_executable(e2e_auth_tests ${sign_in_sources} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/auth/sign_in.cc
                 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/harness.cc)
  target_include_directories(e2e_auth_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(e2e_auth_tests PRIVATE velmora_doubles velmora_json GTest::gtest_main GTest::gmock)
  target_compile_definitions(e2e_auth_tests PRIVATE
    VELMORA_BINARY="$<TARGET_FILE:velmora>"
    VELMORA_SIGN_IN_DIRECT_BINARY="$<TARGET_FILE:velmora_sign_in_direct>"
    VELMORA_SIGN_IN_BROKER_BINARY="$<TARGET_FILE:velmora_sign_in_broker>"
    VELMORA_SIGN_IN_LOCK_WAIT_SECONDS=5)
  add_dependencies(e2e_auth_tests velmora velmora_sign_in_direct velmora_sign_in_broker)
  gtest_discover_tests(e2e_auth_tests DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120 RESOURCE_LOCK velmora_sign_in_ports)
endif()
