# Include roots that hold one layer each.
#
# qm_include_root(<target> <PUBLIC|INTERFACE> <path>...) gives <target> an include root of its own
# in the build folder that holds only the named folders (or files) of app/, each as a link under
# its usual name, so `#include "catalog/server_model.h"` reads as it always has. A target sees the
# roots of the targets it links and nothing else: a header of a layer above it, or of a layer it
# does not link, is not found and the include fails to compile, instead of the mistake showing
# only at link time or not at all.
function(qm_include_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
  foreach(path IN LISTS ARGN)
    set(original ${PROJECT_SOURCE_DIR}/app/${path})
    if(NOT EXISTS ${original})
      message(FATAL_ERROR "qm_include_root(${target}): app/${path} does not exist")
    endif()
    set(link ${root}/${path})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} current)
      if(current STREQUAL original)
        continue()
      endif()
      file(REMOVE ${link})
    endif()
    file(CREATE_LINK ${original} ${link} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
