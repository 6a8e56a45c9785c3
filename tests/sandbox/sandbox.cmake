# Tests of velmora-sandbox itself, over HTTP, and of velmora run against it.
file(GLOB sandbox_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sandbox/*_test.cc)
if(sandbox_test_sources)
  add_executable(sandbox_tests ${sandbox_test_sources} ${CMAKE_CURRENT_SOURCE_DIR}/sandbox/client.cc
                 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/harness.cc)
  target_include_directories(sandbox_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(sandbox_tests PRIVATE velmora_sandbox velmora_doubles GTest::gtest_main GTest::gmock)
  target_compile_definitions(sandbox_tests PRIVATE
    VELMORA_BINARY="$<TARGET_FILE:velmora>"
    VELMORA_SANDBOX_BINARY="$<TARGET_FILE:velmora-sandbox>")
  # velmora's MCP session and line transport with fixture tools, for the protocol around a call.
  add_executable(velmora_mcp_fixture ${CMAKE_CURRENT_SOURCE_DIR}/mcp/fixture_server.cc)
  target_link_libraries(velmora_mcp_fixture PRIVATE velmora_cli)
  target_compile_definitions(sandbox_tests PRIVATE VELMORA_MCP_FIXTURE="$<TARGET_FILE:velmora_mcp_fixture>")
  add_dependencies(sandbox_tests velmora velmora-sandbox velmora_mcp_fixture)
  # The official MCP client, installed outside the tree by scripts/test (npm).
  set(VELMORA_MCP_SDK_DIR "" CACHE PATH "npm prefix holding @modelcontextprotocol/sdk for the MCP client test")
  find_program(VELMORA_NODE node)
  target_compile_definitions(sandbox_tests PRIVATE
    VELMORA_MCP_SDK_DIR="${VELMORA_MCP_SDK_DIR}"
    VELMORA_NODE="$<$<BOOL:${VELMORA_NODE}>:${VELMORA_NODE}>"
    VELMORA_MCP_SDK_CLIENT="${CMAKE_CURRENT_SOURCE_DIR}/mcp/sdk_client.cjs"
    VELMORA_MCP_SDK_PROTOCOL="${CMAKE_CURRENT_SOURCE_DIR}/mcp/sdk_protocol.cjs"
    VELMORA_MCP_SDK_BULK_CANCEL="${CMAKE_CURRENT_SOURCE_DIR}/mcp/sdk_bulk_cancel.cjs")
  gtest_discover_tests(sandbox_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()

# `velmora auth login` against the sandbox needs a velmora whose identity platform
# and Graph root are the sandbox on a fixed port, and the callback port 8765, which
# the other sign-in tests share (hence the resource lock).
set(sandbox_sign_in_port 18762)
add_executable(velmora_sandbox_sign_in ${CMAKE_SOURCE_DIR}/src/main.cc)
target_link_libraries(velmora_sandbox_sign_in PRIVATE velmora_cli)
target_compile_definitions(velmora_sandbox_sign_in PRIVATE
  VELMORA_VERSION="${VELMORA_VERSION}"
  VELMORA_DEFAULT_CLIENT_ID="7d3c6f2e-5a1b-4c8d-9e0f-1a2b3c4d5e6f"
  VELMORA_TENANT="common"
  VELMORA_BROKER_URL=""
  VELMORA_AUTHORITY_URL="http://127.0.0.1:${sandbox_sign_in_port}/"
  VELMORA_GRAPH_URL="http://127.0.0.1:${sandbox_sign_in_port}/v1.0"
  VELMORA_TEST_CALLBACK_WAIT_SECONDS=20)
add_executable(sandbox_sign_in_tests ${CMAKE_CURRENT_SOURCE_DIR}/sandbox/sign_in/login_test.cc
               ${CMAKE_CURRENT_SOURCE_DIR}/sandbox/client.cc ${CMAKE_CURRENT_SOURCE_DIR}/e2e/harness.cc)
target_include_directories(sandbox_sign_in_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(sandbox_sign_in_tests PRIVATE velmora_sandbox velmora_doubles GTest::gtest_main GTest::gmock)
target_compile_definitions(sandbox_sign_in_tests PRIVATE
  VELMORA_BINARY="$<TARGET_FILE:velmora>"
  VELMORA_SANDBOX_SIGN_IN_BINARY="$<TARGET_FILE:velmora_sandbox_sign_in>"
  VELMORA_SANDBOX_SIGN_IN_PORT=${sandbox_sign_in_port})
add_dependencies(sandbox_sign_in_tests velmora velmora_sandbox_sign_in)
gtest_discover_tests(sandbox_sign_in_tests DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120 RESOURCE_LOCK velmora_sign_in_ports)
