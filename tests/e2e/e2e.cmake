# End-to-end tests: run the built binary against the test doubles.

# Every run of the binary is recorded in this directory (emptied first), and a
# last test checks all recorded outputs against the commands' schemas.
set(VELMORA_E2E_CAPTURE ${CMAKE_BINARY_DIR}/e2e-runs)
add_test(NAME e2e_runs_cleared COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELMORA_E2E_CAPTURE})
set_tests_properties(e2e_runs_cleared PROPERTIES FIXTURES_SETUP e2e_runs_cleared)
set(VELMORA_E2E_CAPTURING ENVIRONMENT VELMORA_E2E_CAPTURE=${VELMORA_E2E_CAPTURE}
    FIXTURES_REQUIRED e2e_runs_cleared FIXTURES_SETUP e2e_runs)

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
  gtest_discover_tests(e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${VELMORA_E2E_CAPTURING})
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
                       PROPERTIES TIMEOUT 120 RESOURCE_LOCK velmora_sign_in_ports ${VELMORA_E2E_CAPTURING})
endif()

# Debian's python3-jsonschema (scripts/deps --test) validates; /usr/bin first, so
# that the version tried here is the one CI installs.
find_program(VELMORA_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(VELMORA_PYTHON3 python3)
add_test(NAME e2e_outputs_match_their_schemas
         COMMAND ${VELMORA_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/schema/check_outputs.py
                 --binary $<TARGET_FILE:velmora> --captures ${VELMORA_E2E_CAPTURE})
set_tests_properties(e2e_outputs_match_their_schemas PROPERTIES FIXTURES_REQUIRED e2e_runs TIMEOUT 300)
# The check on three recorded runs that break their schemas: a wrong type, a
# record short of its required members behind a user alias, an error object
# with a member too many.
add_test(NAME e2e_output_check_refuses_what_breaks_a_schema
         COMMAND ${VELMORA_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/schema/check_outputs.py
                 --binary $<TARGET_FILE:velmora> --captures ${CMAKE_CURRENT_SOURCE_DIR}/schema/refused)
set_tests_properties(e2e_output_check_refuses_what_breaks_a_schema PROPERTIES PASS_REGULAR_EXPRESSION
  "FAIL run-alias .*schema of mail list: .*'isRead' is a required property.*FAIL run-error .*'hint' was unexpected.*FAIL run-mail-get .*'yes' is not of type 'boolean'")
