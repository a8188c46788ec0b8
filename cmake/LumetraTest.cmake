# lumetra_add_test(NAME name SOURCES ... LIBS ... [TIMEOUT s] [LOCKS lock ...] [LABELS ...])
# One Qt Test executable registered with CTest. Every test gets a TIMEOUT; suites that
# share Xvfb, PulseAudio or livekit-server name a RESOURCE_LOCK so ctest -j2 keeps them apart.
function(lumetra_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LOCKS;LABELS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  qt_add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  # On Windows Qt Test's plain log does not reach a redirected standard output (as under
  # CTest and wine); its TAP log does.
  set(_log_args)
  if(WIN32)
    set(_log_args -o -,tap)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${_log_args})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}")
  if(T_LOCKS)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
