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
  add_dependencies(sandbox_tests velmora velmora-sandbox)
  gtest_discover_tests(sandbox_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
