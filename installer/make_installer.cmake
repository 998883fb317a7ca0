# Makes the Windows installer from the product folder of the Windows build:
#   cmake -DBIN_DIR=... -DSTAGE_DIR=... -DITEMS=a|b|... -DNSI=... -DOUTPUT=... -DVERSION=1.2.48
#         -DBUILD=54 -DICON=... -DMAKENSIS=... -P make_installer.cmake
# ITEMS are the files and folders of BIN_DIR that a user receives (a folder with all it holds).
# They are copied into STAGE_DIR, listed in sorted order for the installer and the uninstaller,
# and packed by makensis into OUTPUT. Nothing depends on file times or on the order a folder is
# read in, so the same product folder gives the same bytes.
cmake_minimum_required(VERSION 3.25)
foreach(var BIN_DIR STAGE_DIR ITEMS NSI OUTPUT VERSION BUILD ICON MAKENSIS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_installer.cmake: ${var} is not given")
  endif()
endforeach()
string(REPLACE "|" ";" items "${ITEMS}")

file(REMOVE_RECURSE "${STAGE_DIR}")
set(product "${STAGE_DIR}/product")
file(MAKE_DIRECTORY "${product}")
foreach(item ${items})
  if(NOT EXISTS "${BIN_DIR}/${item}")
    message(FATAL_ERROR "The product folder lacks ${item}: build the Windows product first")
  endif()
  get_filename_component(parent "${item}" DIRECTORY)
  file(COPY "${BIN_DIR}/${item}" DESTINATION "${product}/${parent}")
endforeach()

# Every file, sorted; the folders they are in, deepest first for the uninstaller.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${product}" "${product}/*")
list(SORT files)
# Each copy carries the time it was made, so an installer that kept file times would differ from
# one made a moment later.
foreach(file ${files})
  file(TOUCH_NOCREATE "${product}/${file}")
endforeach()
set(install "")
set(uninstall "")
set(folders "")
set(current "-")
set(bytes 0)
foreach(file ${files})
  # The lists are NSIS script: a name with anything but plain characters is refused.
  if(NOT file MATCHES "^[A-Za-z0-9._@+/-]+$")
    message(FATAL_ERROR "Unexpected character in the product file name ${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  string(REPLACE "/" "\\" windows_file "${file}")
  string(REPLACE "/" "\\" windows_folder "${folder}")
  if(NOT folder STREQUAL current)
    set(current "${folder}")
    if(folder STREQUAL "")
      string(APPEND install "SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND install "SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
      # Each folder and its parents.
      set(walk "${folder}")
      while(NOT walk STREQUAL "")
        list(APPEND folders "${walk}")
        get_filename_component(walk "${walk}" DIRECTORY)
      endwhile()
    endif()
  endif()
  string(APPEND install "File \"${product}/${file}\"\n")
  string(APPEND uninstall "Delete \"$INSTDIR\\${windows_file}\"\n")
  file(SIZE "${product}/${file}" size)
  math(EXPR bytes "${bytes} + ${size}")
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders)
list(REVERSE folders)
foreach(folder ${folders})
  string(REPLACE "/" "\\" windows_folder "${folder}")
  string(APPEND uninstall "RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()
file(WRITE "${STAGE_DIR}/files.nsh" "${install}")
file(WRITE "${STAGE_DIR}/unfiles.nsh" "${uninstall}")
math(EXPR size_kb "(${bytes} + 1023) / 1024")

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
execute_process(
  COMMAND "${MAKENSIS}" -V2 -WX -NOCD -INPUTCHARSET UTF8
          "-DVERSION=${VERSION}" "-DBUILD=${BUILD}" "-DVERSION_TEXT=${VERSION}+${BUILD}"
          "-DOUTFILE=${OUTPUT}" "-DFILES_NSH=${STAGE_DIR}/files.nsh"
          "-DUNFILES_NSH=${STAGE_DIR}/unfiles.nsh" "-DSIZE_KB=${size_kb}" "-DICON=${ICON}"
          "${NSI}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "makensis failed (${result})")
endif()
