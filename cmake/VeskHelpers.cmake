# Helpers shared by every module's CMakeLists.

# vesk_module(NAME [DEPS ...]): a static library from every .cpp in the calling folder
# (subfolders are added by the folder itself), public include root at the repository top.
function(vesk_module name)
  cmake_parse_arguments(M "" "" "DEPS;SOURCES" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# The environment every test runs in, set where the tests are registered rather than by the script
# that happens to call ctest.
set(VESK_TEST_ENVIRONMENT "VESK_HEADLESS=1")

# vesk_test(NAME SOURCES ... [LIBS ...] [GPU] [AUDIO] [LABELS ...]): one GoogleTest executable
# registered with CTest. GPU tests need a display (Xvfb in CI) and are labelled "gpu"; the others
# are labelled "cpu" and also run under the sanitizer build. LABELS adds labels of the caller's
# (a GPU test labelled "sanitize" runs under the sanitizer build too).
function(vesk_test name)
  cmake_parse_arguments(T "GPU;AUDIO" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VESK_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                                             VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(T_GPU)
    set(label gpu)
  else()
    set(label cpu)
  endif()
  # Every test plays unseen, whoever runs it: on a desktop a fatal error would otherwise open a
  # box and wait for a person. The tests of the box itself start the program with an environment
  # of their own.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${label}" ENVIRONMENT "${VESK_TEST_ENVIRONMENT}")
  set(labels ${label} ${T_LABELS})
  set(serial "")
  if(T_AUDIO)
    # Sound tests time a real-time mixer thread, so they run alone rather than beside a full
    # parallel load.
    list(APPEND labels audio)
    set(serial " RUN_SERIAL TRUE")
  endif()
  if(T_AUDIO OR T_LABELS)
    # A second label does not survive gtest_discover_tests' PROPERTIES (it turns into a
    # property name); ctest runs this script after reading the discovered tests instead.
    set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_script} "foreach(t IN LISTS ${name}_TESTS)\n"
                                "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\"${serial})\n"
                                "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
  endif()
endfunction()

# vesk_benchmark(NAME SOURCES ... [LIBS ...]): a Google Benchmark executable (not a test).
function(vesk_benchmark name)
  if(NOT VESK_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
