# The Notifier port's adapters: the PowerShell balloon on Windows, the desktop notification
# elsewhere. Both adapters build everywhere (they only start programs); the system's choice does not.
add_library(qm_platform_notifier STATIC
  ${CMAKE_CURRENT_LIST_DIR}/notifier.cpp
)
if(WIN32)
  target_sources(qm_platform_notifier PRIVATE ${CMAKE_CURRENT_LIST_DIR}/windows/notifier_windows.cpp)
else()
  target_sources(qm_platform_notifier PRIVATE ${CMAKE_CURRENT_LIST_DIR}/posix/notifier_posix.cpp)
endif()
target_link_libraries(qm_platform_notifier PUBLIC qm_platform)
qm_warnings(qm_platform_notifier)
