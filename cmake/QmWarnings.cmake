# Compiler warnings shared by every target of the project.
function(qm_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
    if(QM_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
    return()
  endif()
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wdouble-promotion
    -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations)
  if(QM_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Adds a GoogleTest executable whose tests carry its layer label (the first of LABELS; all of them,
# and "wine", for a Windows program run under Wine). OWN_MAIN: the sources
# bring their own main() (to create a Qt application first, say). GUI: the program shows Qt
# widgets, on the offscreen platform here and on the real Windows platform under Wine (on the
# virtual display that scripts/wine-run.sh provides).
function(qm_add_test_executable name)
  cmake_parse_arguments(ARG "OWN_MAIN;GUI" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  qm_warnings(${name})
  if(CMAKE_CROSSCOMPILING AND WIN32)
    # Under Wine each program is one test: listing its cases means one more Wine start per program,
    # and a Wine process that hangs on exit is then a failed test that runs again, not a broken list.
    # Wine keeps QT_* variables from Windows programs, so the platform is named on the command line.
    set(platform)
    if(ARG_GUI)
      set(platform -platform windows)
    endif()
    add_test(NAME ${name} COMMAND ${name} ${platform})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS};wine" TIMEOUT 600)
    # Windows with windows run one at a time: two of them at once under Wine have hung (the app's
    # entry in both, over the same user profile).
    if(ARG_GUI)
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
  else()
    # Discovered tests take one label: the list separators of a longer one do not survive the
    # discovery script, so only the first label (the layer) is kept.
    list(GET ARG_LABELS 0 label)
    # Parameter values stay out of the names, which CTest pads every line of its output to.
    set(environment)
    if(ARG_GUI)
      set(environment ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    endif()
    gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS ${label} ${environment}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
