# Installs the build into a scratch prefix and checks what a desktop needs of it: the program, its
# media module, a desktop entry that starts it with no file arguments, and the icon at each size.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=... -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(icon_sizes 16 22 24 32 48 64 128 256)
set(icons)
foreach(size ${icon_sizes})
  list(APPEND icons share/icons/hicolor/${size}x${size}/apps/tunelet.png)
endforeach()
foreach(path bin/tunelet bin/tunelet-device ${LIBDIR}/tunelet/libtunelet_engine.so
             share/applications/tunelet.desktop share/metainfo/org.tunelet.tunelet.metainfo.xml
             share/man/man1/tunelet.1 share/man/man1/tunelet-device.1 ${icons})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(STRINGS ${PREFIX}/share/applications/tunelet.desktop entry ENCODING UTF-8)
foreach(line "[Desktop Entry]" "Type=Application" "Name=ちゅーれっと" "Exec=tunelet" "Icon=tunelet"
             "Categories=Audio;AudioVideo;Player;")
  list(FIND entry "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks: ${line}")
  endif()
endforeach()
# The player takes no command line, so the entry passes no file to it.
foreach(line IN LISTS entry)
  if(line MATCHES "^Exec=.*%")
    message(FATAL_ERROR "desktop entry passes arguments: ${line}")
  endif()
endforeach()

# Each icon file is a PNG of its own size (width and height in the header).
foreach(size ${icon_sizes})
  file(READ ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/tunelet.png header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 0 16 signature)
  string(SUBSTRING "${header}" 32 16 dimensions)
  math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" hex_size "${hex_size}")
  string(LENGTH "${hex_size}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  set(expected "${zeros}${hex_size}${zeros}${hex_size}")
  string(TOLOWER "${expected}" expected)
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT dimensions STREQUAL expected)
    message(FATAL_ERROR "icon ${size}: not a ${size} x ${size} PNG (${signature} ${dimensions})")
  endif()
endforeach()
