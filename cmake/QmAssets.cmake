# Files the product bundles, found through cache variables so that a Windows build points them at
# its own copies. The defaults are the Debian packages' paths and the repository's own files.
set(QM_INTER_FONT_DIR "/usr/share/fonts/opentype/inter" CACHE PATH
  "Folder holding Inter-Regular.otf, Inter-Medium.otf, Inter-SemiBold.otf and Inter-Bold.otf")
set(QM_ICON_FONT_FILE "${CMAKE_SOURCE_DIR}/app/ui/assets/fonts/material-icons-outlined.ttf"
  CACHE FILEPATH "The outlined Material Icons font file")
set(QM_FLAGS_DIR "/usr/share/iso-flags-svg/country-4x3" CACHE PATH
  "Folder of the 4:3 country flag SVG files named by ISO code (ad.svg, at.svg, …)")
# Renders the logo into the Windows icon at build time (ImageMagick 7's magick or 6's convert).
find_program(QM_IMAGEMAGICK NAMES magick convert DOC "ImageMagick, which makes the .ico from the logo")

set(QM_LOGO_SVG ${CMAKE_SOURCE_DIR}/app/ui/assets/icons/logo_mark.svg)
set(QM_LOGO_ICO ${CMAKE_BINARY_DIR}/generated/assets/icons/logo_icon.ico)

# ImageMagick's own SVG renderer draws neither gradients nor stroke opacity, so the icon is made
# from a copy of the logo in flat colours: each gradient's middle, and the quill's edge blended.
set(QM_LOGO_FLAT_SVG ${CMAKE_BINARY_DIR}/generated/assets/icons/logo_icon_flat.svg)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QM_LOGO_SVG})
file(READ ${QM_LOGO_SVG} qm_logo_text)
string(REPLACE "fill=\"url(#shield)\"" "fill=\"#F37E46\" stroke=\"none\"" qm_logo_text "${qm_logo_text}")
string(REPLACE "fill=\"url(#quill)\"" "fill=\"#4AD4C2\"" qm_logo_text "${qm_logo_text}")
string(REPLACE "stroke=\"#0A0E16\" stroke-opacity=\"0.25\"" "stroke=\"#3AA397\"" qm_logo_text
  "${qm_logo_text}")
if(qm_logo_text MATCHES "url\\(#")
  message(FATAL_ERROR "${QM_LOGO_SVG} uses a gradient this file does not flatten for the icon: "
    "add its flat colour in cmake/QmAssets.cmake")
endif()
file(CONFIGURE OUTPUT ${QM_LOGO_FLAT_SVG} CONTENT "${qm_logo_text}" @ONLY)

# logo_icon.ico with square 256, 48, 32 and 16 pixel images of the logo's mark, centred.
function(qm_add_logo_icon)
  if(NOT QM_IMAGEMAGICK)
    message(FATAL_ERROR "ImageMagick not found (set QM_IMAGEMAGICK): it makes logo_icon.ico")
  endif()
  add_custom_command(OUTPUT ${QM_LOGO_ICO}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/assets/icons
    COMMAND ${QM_IMAGEMAGICK} -density 1536 -background none ${QM_LOGO_FLAT_SVG} -trim +repage
            -resize 248x248 -gravity center -extent 256x256
            -define icon:auto-resize=256,48,32,16 ${QM_LOGO_ICO}
    DEPENDS ${QM_LOGO_FLAT_SVG}
    COMMENT "Making logo_icon.ico from the logo")
  add_custom_target(qm_logo_icon DEPENDS ${QM_LOGO_ICO})
endfunction()
