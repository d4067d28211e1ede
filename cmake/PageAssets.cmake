# The page (ui/): built with npm, then compressed file by file into the asset table that the
# program serves it from (src/shell/assets/).
#
#   ui/package-lock.json -> npm ci -> ui/node_modules/.package-lock.json
#   ui sources           -> npm run build -> ${TWINSIFT_PAGE_BUILD_DIR}
#   the built page       -> embed_assets -> page_assets.cc + page_assets.bin -> twinsift_page_assets
#
# The page is built into this build folder, never into ui/dist, so that two build folders never
# write the same files. Only npm ci writes into ui/ (node_modules), and only when the lock file
# changed.

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

find_program(TWINSIFT_NPM npm)
if(NOT TWINSIFT_NPM)
  message(FATAL_ERROR "npm not found: the page in ui/ is built with Node.js and npm. "
                      "Run scripts/install-deps.sh (it installs Debian's nodejs and npm).")
endif()

set(TWINSIFT_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(TWINSIFT_PAGE_BUILD_DIR ${CMAKE_BINARY_DIR}/ui-dist)
set(TWINSIFT_PAGE_ASSETS_DIR ${CMAKE_BINARY_DIR}/page_assets)
# No update check, funding or audit messages: a build must not wait on the network for them.
set(TWINSIFT_NPM_COMMAND ${CMAKE_COMMAND} -E env npm_config_update_notifier=false
    npm_config_fund=false npm_config_audit=false ${TWINSIFT_NPM})

# npm ci rewrites node_modules whole and ends by writing node_modules/.package-lock.json, so that
# file is older than the lock file exactly when the packages need installing again.
set(TWINSIFT_UI_PACKAGES_STAMP ${TWINSIFT_UI_DIR}/node_modules/.package-lock.json)
add_custom_command(
  OUTPUT ${TWINSIFT_UI_PACKAGES_STAMP}
  COMMAND ${CMAKE_COMMAND} -DNPM=${TWINSIFT_NPM} -DUI_DIR=${TWINSIFT_UI_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/NpmCiWhenStale.cmake
  DEPENDS ${TWINSIFT_UI_DIR}/package-lock.json ${TWINSIFT_UI_DIR}/package.json
  WORKING_DIRECTORY ${TWINSIFT_UI_DIR}
  COMMENT "Installing the page's npm packages (npm ci)"
  VERBATIM)

file(GLOB_RECURSE TWINSIFT_UI_SOURCES CONFIGURE_DEPENDS ${TWINSIFT_UI_DIR}/src/*)
add_custom_command(
  OUTPUT ${TWINSIFT_PAGE_BUILD_DIR}/index.html
  COMMAND ${TWINSIFT_NPM_COMMAND} run build --
          --outDir ${TWINSIFT_PAGE_BUILD_DIR} --emptyOutDir --logLevel warn
  DEPENDS ${TWINSIFT_UI_SOURCES}
          ${TWINSIFT_UI_DIR}/index.html
          ${TWINSIFT_UI_DIR}/vite.config.ts
          ${TWINSIFT_UI_DIR}/tsconfig.json
          ${TWINSIFT_UI_DIR}/package.json
          ${TWINSIFT_UI_PACKAGES_STAMP}
  WORKING_DIRECTORY ${TWINSIFT_UI_DIR}
  COMMENT "Building the page (npm run build)"
  VERBATIM)

# A host tool: it runs during the build.
add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets/embed_assets.cc)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLIENC PkgConfig::BROTLIDEC)

set(TWINSIFT_PAGE_ASSETS_SOURCE ${TWINSIFT_PAGE_ASSETS_DIR}/page_assets.cc)
set(TWINSIFT_PAGE_ASSETS_BLOB ${TWINSIFT_PAGE_ASSETS_DIR}/page_assets.bin)
add_custom_command(
  OUTPUT ${TWINSIFT_PAGE_ASSETS_SOURCE} ${TWINSIFT_PAGE_ASSETS_BLOB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TWINSIFT_PAGE_ASSETS_DIR}
  COMMAND embed_assets ${TWINSIFT_PAGE_BUILD_DIR} ${TWINSIFT_PAGE_ASSETS_SOURCE}
          ${TWINSIFT_PAGE_ASSETS_BLOB}
  DEPENDS embed_assets ${TWINSIFT_PAGE_BUILD_DIR}/index.html
  COMMENT "Compressing the page into the asset table"
  VERBATIM)
# The source pulls the blob in with .incbin, which the compiler's dependency scan cannot see.
set_source_files_properties(${TWINSIFT_PAGE_ASSETS_SOURCE} PROPERTIES
  OBJECT_DEPENDS ${TWINSIFT_PAGE_ASSETS_BLOB})

file(GLOB TWINSIFT_PAGE_SERVING_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/shell/assets/*.cc)
add_library(twinsift_page_assets STATIC ${TWINSIFT_PAGE_SERVING_SOURCES}
  ${TWINSIFT_PAGE_ASSETS_SOURCE})
twinsift_layer_includes(twinsift_page_assets platform shell)
target_link_libraries(twinsift_page_assets PRIVATE PkgConfig::BROTLIDEC)
