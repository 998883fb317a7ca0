# The service link's ports and adapters: the service pipe, the service control manager, child
# processes and the probe inputs. Windows adapters build only for Windows, POSIX ones elsewhere.
add_library(qm_platform_service STATIC
  ${CMAKE_CURRENT_LIST_DIR}/probe_output_parsers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_probe_inputs.cpp
)
target_link_libraries(qm_platform_service PUBLIC qm_platform)
qm_warnings(qm_platform_service)
if(WIN32)
  target_sources(qm_platform_service PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/win32_named_pipe_api.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/win32_service_control.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/win32_process_runner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/windows_service_link_platform.cpp
  )
  target_compile_definitions(qm_platform_service PUBLIC
    WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 UNICODE _UNICODE)
  target_link_libraries(qm_platform_service PUBLIC advapi32)
else()
  target_sources(qm_platform_service PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/posix/posix_named_pipe_api.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/posix_service_control.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/posix_process_runner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/posix_service_link_platform.cpp
  )
endif()
