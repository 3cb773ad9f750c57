enable_testing()

# GoogleTest built in-tree with this build's own compiler and flags.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# morvi_add_test(NAME SOURCES... [LIBS libs...] [WINDOWS] [ENV k=v...])
# One program, one CTest test; under Wine each program start costs a second.
function(morvi_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest_main gtest)
  target_compile_definitions(${name} PRIVATE MORVI_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  if(WIN32)
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  morvi_copy_runtime_dlls(${name})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(MORVI_RUN_TESTS)
    add_test(NAME ${MORVI_TEST_PREFIX}.${name} COMMAND ${name})
    # 77: the emulator could not run the program here (scripts/wine-run.sh).
    set_tests_properties(${MORVI_TEST_PREFIX}.${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "${T_ENV}"
                         SKIP_RETURN_CODE 77)
  endif()
endfunction()
