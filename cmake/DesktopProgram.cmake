# The desktop program: the shell's window layer (WebKitGTK 4.1, GTK 3) and the two executables,
# `tervolin-twinsift` and `tervolin-twinsift-automation`. Both are built from the same sources;
# the second differs only in letting WebKit's WebDriver take control when started with
# "--automation", for the end-to-end tests. Only the first is installed.
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

add_library(twinsift_desktop STATIC ${CMAKE_SOURCE_DIR}/src/shell/desktop_app.cc)
twinsift_layer_includes(twinsift_desktop platform base shell)
target_link_libraries(twinsift_desktop PUBLIC twinsift_shell PRIVATE PkgConfig::WEBKITGTK)

set(TWINSIFT_WINDOW_ICON_SOURCE ${CMAKE_BINARY_DIR}/generated/window_icon.cc)
add_custom_command(
  OUTPUT ${TWINSIFT_WINDOW_ICON_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/data/icons/window-32x32.rgba
          -DOUTPUT=${TWINSIFT_WINDOW_ICON_SOURCE} -DNAMESPACE=twinsift::main
          -DFUNCTION=window_icon_rgba -P ${CMAKE_SOURCE_DIR}/cmake/embed_bytes.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/data/icons/window-32x32.rgba ${CMAKE_SOURCE_DIR}/cmake/embed_bytes.cmake
  COMMENT "Embedding the window icon")

function(twinsift_add_program name)
  add_executable(${name}
    ${CMAKE_SOURCE_DIR}/src/main/main.cc
    ${CMAKE_SOURCE_DIR}/src/main/page_files.cc
    ${TWINSIFT_WINDOW_ICON_SOURCE})
  target_link_libraries(${name} PRIVATE twinsift_main twinsift_desktop twinsift_page_assets)
endfunction()

twinsift_add_program(tervolin-twinsift)
twinsift_add_program(tervolin-twinsift-automation)
target_compile_definitions(tervolin-twinsift-automation PRIVATE TWINSIFT_AUTOMATION)

configure_file(${CMAKE_SOURCE_DIR}/data/com.tervolin.twinsift.desktop.in
               ${CMAKE_BINARY_DIR}/com.tervolin.twinsift.desktop @ONLY)

include(GNUInstallDirs)
install(TARGETS tervolin-twinsift RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/com.tervolin.twinsift.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME com.tervolin.twinsift.png)
endforeach()

# The automation build can slow each link and copy (TWINSIFT_TEST_FILE_DELAY_MS), so that an
# end-to-end test can kill it or close its window mid-run; the shipped program cannot.
target_link_libraries(tervolin-twinsift-automation PRIVATE twinsift_platform_testing)
