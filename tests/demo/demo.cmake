# scripts/demo run end to end, as a fresh machine would run it, with the velmora
# it needs: one built to sign in at, and talk to, the sandbox on a fixed port
# (only the entry is compiled again; the libraries are the test build's). The
# tests share the callback port 8765 with the other sign-in tests.
set(demo_port 18763)
add_executable(velmora_demo ${CMAKE_SOURCE_DIR}/src/main.cc)
target_link_libraries(velmora_demo PRIVATE ${VELMORA_MAIN_USES})
target_compile_definitions(velmora_demo PRIVATE
  VELMORA_VERSION="${VELMORA_VERSION}"
  VELMORA_DEFAULT_CLIENT_ID="7d3c6f2e-5a1b-4c8d-9e0f-1a2b3c4d5e6f"
  VELMORA_TENANT="common"
  VELMORA_BROKER_URL=""
  VELMORA_AUTHORITY_URL="http://127.0.0.1:${demo_port}/"
  VELMORA_GRAPH_URL="http://127.0.0.1:${demo_port}/v1.0")
# The demo's export line puts the directory of this velmora on PATH, so it is named velmora.
set_target_properties(velmora_demo PROPERTIES OUTPUT_NAME velmora RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/demo)

foreach(case tour sign_in_failures)
  add_test(NAME demo_${case}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo_test.sh ${case} ${CMAKE_SOURCE_DIR}
                   $<TARGET_FILE:velmora_demo> $<TARGET_FILE_DIR:velmora-sandbox> ${demo_port})
  set_tests_properties(demo_${case} PROPERTIES TIMEOUT 120 RESOURCE_LOCK velmora_sign_in_ports)
endforeach()
