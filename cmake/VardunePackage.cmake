# Helpers shared by every folder's CMakeLists.
#
# vd_library(NAME [DEPS ...] [OWN_UNIT patterns...]): one static library from the .cpp files of
# the calling folder (not its tests/ or ui/ subfolders). Headers are included from the repository
# root, as "platform/os/files.h". The files are compiled sixteen to a unit (VD_UNITY_LIBRARIES,
# VD_UNITY_LIBRARY_BATCH), so two files of a library must not give one name in their unnamed
# namespaces to different things, nor a local name to what a macro of the other's headers takes
# (Qt's "slots"); files matching an OWN_UNIT pattern are compiled alone. A library made with
# add_library of its own gets the same batches from vd_library_units(TARGET [OWN_UNIT ...]).
# A library's headers are parsed once per unit instead of once per file; at sixteen files the
# slowest unit takes about half a minute.
#
# vd_tests(NAME [DEPS ...]): test programs from the folder's tests/ subfolder. A test file's
# label is taken from its name: *_gui_test.cpp -> gui, *_net_test.cpp -> net,
# *_peer_test.cpp -> peer, *_slow_test.cpp -> slow (long runs such as killing child processes
# during saves; left out of the sanitizer run), any other *_test.cpp -> unit. One program is
# built per label; the gui programs get a main that creates the Qt application on the offscreen
# platform. The target unit_tests builds just the unit programs (the sanitizer run needs no more).
#
# A test file that runs threads says so with the line "// Test label: threads". Such files make a
# program of their own, so that the thread checker's build (target thread_tests) compiles no more
# than the tests that can show a race: unit files one labelled unit_threads, the others one
# labelled gui_threads, net_threads and so on (ctest -L takes a pattern: -L threads selects
# them all, -L gui both kinds of gui programs).

function(vd_library_units name)
  cmake_parse_arguments(ARG "" "" "OWN_UNIT" ${ARGN})
  if(NOT VD_UNITY_LIBRARIES)
    return()
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VD_UNITY_LIBRARY_BATCH})
  foreach(pattern IN LISTS ARG_OWN_UNIT)
    file(GLOB own CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${pattern}")
    set_source_files_properties(${own} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

function(vd_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;OWN_UNIT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    vd_library_units(${name} OWN_UNIT ${ARG_OWN_UNIT})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A folder whose first source has not come yet still gives its dependants a target.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

function(vd_tests name)
  if(NOT VD_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp")
  foreach(label unit threads gui gui_threads net net_threads peer peer_threads slow slow_threads)
    set(files "")
    foreach(f IN LISTS all)
      get_filename_component(base "${f}" NAME)
      if(base MATCHES "_(gui|net|peer|slow)_test\\.cpp$")
        set(l "${CMAKE_MATCH_1}")
      else()
        set(l unit)
      endif()
      file(STRINGS "${f}" marks REGEX "^// Test label: threads$" LIMIT_COUNT 1)
      if(marks AND l STREQUAL "unit")
        set(l threads)
      elseif(marks)
        set(l "${l}_threads")
      endif()
      if(l STREQUAL label)
        list(APPEND files "${f}")
      endif()
    endforeach()
    if(files)
      set(exe "${name}_${label}_tests")
      add_executable(${exe} ${files})
      if(label MATCHES "^gui")
        set(main vd_gui_test_main)
      else()
        set(main GTest::gtest_main)
      endif()
      target_link_libraries(${exe} PRIVATE ${name} ${ARG_DEPS} vd_test_support GTest::gtest GTest::gmock ${main})
      # The tests' own code is compiled without optimisation (the code under test keeps its
      # own): a batch of test files compiles a third faster than with light optimisation.
      target_compile_options(${exe} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
      # Test files are compiled thirty-two to a unit (VD_UNITY_TEST_BATCH): GoogleTest's, Qt's
      # and the project's headers are parsed once per batch instead of once per file. That puts
      # every program but the chart program's window tests in one unit.
      if(VD_UNITY_TESTS)
        set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VD_UNITY_TEST_BATCH})
      endif()
      set(test_label ${label})
      if(label STREQUAL "threads")
        # One label that both "ctest -L unit" and "ctest -L threads" select (-L takes a pattern).
        set(test_label unit_threads)
      endif()
      if(label MATCHES "threads$")
        add_dependencies(thread_tests ${exe})
      endif()
      if(test_label MATCHES "^unit")
        add_dependencies(unit_tests ${exe})
      endif()
      gtest_discover_tests(${exe}
        PROPERTIES LABELS ${test_label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60
        TEST_PREFIX "${name}.")
    endif()
  endforeach()
endfunction()
