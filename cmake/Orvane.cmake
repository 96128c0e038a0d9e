# orvane_layer(TARGET DIR [DEPS ...]): one static library from every .cpp below DIR
# (an interface library while the layer has no sources yet).
function(orvane_layer target dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARGN})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# orvane_test(NAME DEPS ... [LABELS LABEL ...] [ENVIRONMENT VAR=VALUE ...] [TIMEOUT SECONDS]): one GoogleTest binary
# test_NAME from tests/NAME/*.cpp. Every test case becomes its own ctest entry, NAME.Suite.Case
# (listed when the binary is built), with the labels and the environment (generator expressions
# allowed) plus ORVANE_SOURCE_DIR, and the time-out per case when given. Binaries with the label
# "threads" are also built by the target orvane_threads_tests.
function(orvane_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "LABELS;ENVIRONMENT")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target test_${name})
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The test code itself is not optimised (the layers it tests are): a quarter less compile time
  # of the tests, measured, and the same test run time.
  target_compile_options(${target} PRIVATE -O0)
  gtest_discover_tests(${target} TEST_PREFIX "${name}." TEST_LIST ${target}_cases NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)

  # The discovered cases get their properties from a file ctest reads after the list of them.
  set(environment "ORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${arg_ENVIRONMENT})
  set(properties "ENVIRONMENT [==[${environment}]==]")
  if(arg_LABELS)
    string(APPEND properties " LABELS [==[${arg_LABELS}]==]")
  endif()
  # A case that hangs fails after this many seconds instead of holding the run.
  if(arg_TIMEOUT)
    string(APPEND properties " TIMEOUT ${arg_TIMEOUT}")
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(GENERATE OUTPUT ${file} CONTENT "if(${target}_cases)
  set_tests_properties(\${${target}_cases} PROPERTIES ${properties})
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})

  if("threads" IN_LIST arg_LABELS)
    if(NOT TARGET orvane_threads_tests)
      add_custom_target(orvane_threads_tests)
    endif()
    add_dependencies(orvane_threads_tests ${target})
  endif()
endfunction()

# orvane_bench(NAME DEPS ...): one Google Benchmark binary from bench/NAME/*.cpp.
function(orvane_bench name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(bench_${name} ${srcs})
  target_link_libraries(bench_${name} PRIVATE ${ARGN} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# orvane_sublayer(TARGET PARENT DIR [DEPS ...]): a library of its own from every .cpp below DIR, a
# folder inside the layer PARENT (its row in the layer table says what it may include). Its
# sources leave PARENT, which links it.
function(orvane_sublayer target parent dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARGN})
  get_target_property(parent_srcs ${parent} SOURCES)
  list(REMOVE_ITEM parent_srcs ${srcs})
  set_target_properties(${parent} PROPERTIES SOURCES "${parent_srcs}")
  target_link_libraries(${parent} PUBLIC ${target})
endfunction()

# orvane_programs_target(): the target `orvane_programs`, every executable the layer folders
# define (tests and benchmarks excepted), so that scripts/run builds each program and a new one
# needs no list to be added to.
function(orvane_programs_target)
  set(programs)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
      if(NOT sub MATCHES "^${PROJECT_SOURCE_DIR}/(tests|bench)(/|$)")
        list(APPEND dirs ${sub})
      endif()
    endforeach()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        list(APPEND programs ${target})
      endif()
    endforeach()
  endwhile()
  add_custom_target(orvane_programs)
  add_dependencies(orvane_programs ${programs})
  message(VERBOSE "programs: ${programs}")
endfunction()
