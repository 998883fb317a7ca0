# The Qt kit of the Windows cross build: Qt 6 cross-built for MinGW-w64, either unpacked or as the
# folder that holds its archive (qt6-mingw-*.tar.xz). QM_QT_MINGW (a cache variable, else the
# environment variable of that name) points at it; by default it is the folder "shared/qt6-mingw"
# beside the source tree. An archive is unpacked into the build folder once, and again only when
# the archive changes.
#
# Sets QM_QT_MINGW_ROOT to the kit's prefix when a kit was found (empty otherwise), and, for the
# cross build with Qt, makes find_package(Qt6) find the kit with the build machine's Qt tools.

if(DEFINED ENV{QM_QT_MINGW} AND NOT "$ENV{QM_QT_MINGW}" STREQUAL "")
  set(qm_kit_default "$ENV{QM_QT_MINGW}")
else()
  get_filename_component(qm_kit_default "${CMAKE_SOURCE_DIR}/../shared/qt6-mingw" ABSOLUTE)
endif()
set(QM_QT_MINGW "${qm_kit_default}" CACHE PATH
  "Qt 6 for MinGW-w64: an unpacked kit, or the folder holding its qt6-mingw-*.tar.xz archive")

set(QM_QT_MINGW_ROOT "")
if(EXISTS "${QM_QT_MINGW}/lib/cmake/Qt6/Qt6Config.cmake")
  set(QM_QT_MINGW_ROOT "${QM_QT_MINGW}")
else()
  file(GLOB qm_kit_archives "${QM_QT_MINGW}/qt6-mingw-*.tar.xz")
  list(SORT qm_kit_archives)
  list(LENGTH qm_kit_archives qm_kit_count)
  if(qm_kit_count GREATER 0)
    list(GET qm_kit_archives -1 qm_kit_archive)
    set(qm_kit_dir "${CMAKE_BINARY_DIR}/qt6-mingw")
    file(SIZE "${qm_kit_archive}" qm_kit_size)
    file(TIMESTAMP "${qm_kit_archive}" qm_kit_time "%s" UTC)
    set(qm_kit_stamp "${qm_kit_archive} ${qm_kit_size} ${qm_kit_time}")
    set(qm_old_stamp "")
    if(EXISTS "${qm_kit_dir}/.unpacked")
      file(READ "${qm_kit_dir}/.unpacked" qm_old_stamp)
    endif()
    if(NOT qm_old_stamp STREQUAL qm_kit_stamp)
      message(STATUS "Unpacking the Qt kit ${qm_kit_archive}")
      file(REMOVE_RECURSE "${qm_kit_dir}")
      file(ARCHIVE_EXTRACT INPUT "${qm_kit_archive}" DESTINATION "${qm_kit_dir}")
      file(WRITE "${qm_kit_dir}/.unpacked" "${qm_kit_stamp}")
    endif()
    file(GLOB qm_kit_configs "${qm_kit_dir}/*/lib/cmake/Qt6/Qt6Config.cmake")
    list(LENGTH qm_kit_configs qm_config_count)
    if(qm_config_count EQUAL 1)
      get_filename_component(QM_QT_MINGW_ROOT "${qm_kit_configs}/../../../.." ABSOLUTE)
    else()
      message(WARNING "${qm_kit_archive} holds no single Qt 6 prefix; building without Qt")
    endif()
  endif()
endif()

# Called once QM_BUILD_QT is known: points the package search at the kit. The kit's host tools
# (moc, rcc) are the build machine's own Qt of the same version.
macro(qm_use_qt_mingw_kit)
  if(NOT QM_QT_MINGW_ROOT)
    message(FATAL_ERROR "QM_BUILD_QT is on for the Windows build, but no Qt kit was found at "
      "QM_QT_MINGW (${QM_QT_MINGW})")
  endif()
  message(STATUS "Qt for Windows from ${QM_QT_MINGW_ROOT}")
  list(PREPEND CMAKE_FIND_ROOT_PATH "${QM_QT_MINGW_ROOT}")
  list(PREPEND CMAKE_PREFIX_PATH "${QM_QT_MINGW_ROOT}/lib/cmake")
  if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "The build machine's Qt, whose tools the cross build runs")
  endif()
  if(NOT QT_HOST_PATH_CMAKE_DIR)
    find_path(qm_host_qt_cmake_dir Qt6CoreTools/Qt6CoreToolsConfig.cmake
      PATHS "${QT_HOST_PATH}/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake"
            "${QT_HOST_PATH}/lib/x86_64-linux-gnu/cmake" "${QT_HOST_PATH}/lib/cmake"
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT qm_host_qt_cmake_dir)
      message(FATAL_ERROR "The build machine's Qt 6 tools are missing (qt6-base-dev-tools)")
    endif()
    set(QT_HOST_PATH_CMAKE_DIR "${qm_host_qt_cmake_dir}" CACHE PATH
      "CMake packages of the build machine's Qt")
  endif()
endmacro()

# Copies what a Windows user receives beside quillmere_vpn.exe into the output folder: the Qt DLLs
# of the given modules, the plugins (platform, TLS, style, icon format) and the MinGW runtime the
# Qt DLLs link against. Each file is copied only when it changes.
function(qm_deploy_qt_mingw_runtime)
  cmake_parse_arguments(ARG "" "" "MODULES" ${ARGN})
  set(pairs)
  foreach(module ${ARG_MODULES})
    list(APPEND pairs "bin/Qt6${module}.dll|Qt6${module}.dll")
  endforeach()
  list(APPEND pairs
    "plugins/platforms/qwindows.dll|platforms/qwindows.dll"
    "plugins/tls/qschannelbackend.dll|tls/qschannelbackend.dll"
    "plugins/styles/qwindowsvistastyle.dll|styles/qwindowsvistastyle.dll"
    "plugins/imageformats/qico.dll|imageformats/qico.dll")
  set(outputs)
  foreach(pair ${pairs})
    string(REPLACE "|" ";" from_and_to "${pair}")
    list(GET from_and_to 0 from)
    list(GET from_and_to 1 to)
    set(source "${QM_QT_MINGW_ROOT}/${from}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "The Qt kit lacks ${from}")
    endif()
    add_custom_command(OUTPUT "${QM_OUTPUT_DIR}/${to}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${QM_OUTPUT_DIR}/${to}"
      DEPENDS "${source}" COMMENT "Deploying ${to}" VERBATIM)
    list(APPEND outputs "${QM_OUTPUT_DIR}/${to}")
  endforeach()
  # The compiler knows where its own runtime DLLs are.
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${source}" OR NOT EXISTS "${source}")
      find_file(qm_runtime_${dll} ${dll} PATHS ${CMAKE_FIND_ROOT_PATH} PATH_SUFFIXES bin lib
        NO_DEFAULT_PATH)
      set(source "${qm_runtime_${dll}}")
    endif()
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "The MinGW-w64 runtime ${dll} was not found")
    endif()
    add_custom_command(OUTPUT "${QM_OUTPUT_DIR}/${dll}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${QM_OUTPUT_DIR}/${dll}"
      DEPENDS "${source}" COMMENT "Deploying ${dll}" VERBATIM)
    list(APPEND outputs "${QM_OUTPUT_DIR}/${dll}")
  endforeach()
  add_custom_target(qm_qt_runtime ALL DEPENDS ${outputs})
endfunction()
