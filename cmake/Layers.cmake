# The back end's layers as build targets, lowest first:
#   platform -> base -> json -> scanner -> commands -> shell -> plugins -> main
# A layer's sources see only the headers of the folders under src/ that it declares here (its own
# and those of the layers it builds on), through an include folder of links made for it. A header
# of a higher layer is not found, so an include against the grain does not build.

# Gives `target` an include folder that holds links to `folders` (paths under src/) only.
function(twinsift_layer_includes target)
  set(include_root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${include_root})
  foreach(folder IN LISTS ARGN)
    get_filename_component(parent ${include_root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${include_root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${include_root})
endfunction()

# The sources of the folders under src/ given, recursively, less those matching `exclude`.
function(twinsift_layer_sources out exclude)
  set(globs "")
  foreach(folder IN LISTS ARGN)
    list(APPEND globs ${CMAKE_SOURCE_DIR}/src/${folder}/*.cc)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${globs})
  if(exclude)
    list(FILTER sources EXCLUDE REGEX "${exclude}")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# The operating system's one door: files, disks, processes, clocks.
twinsift_layer_sources(platform_sources "/src/platform/testing/" platform)
add_library(twinsift_platform STATIC ${platform_sources})
twinsift_layer_includes(twinsift_platform platform)
target_link_libraries(twinsift_platform PUBLIC fmt::fmt PRIVATE PkgConfig::LIBACL PkgConfig::BLKID)

# Building blocks with no knowledge of scans: threads, text, byte sizes, logging.
twinsift_layer_sources(base_sources "" base)
add_library(twinsift_base STATIC ${base_sources})
twinsift_layer_includes(twinsift_base platform base)
target_link_libraries(twinsift_base PUBLIC twinsift_platform spdlog::spdlog Threads::Threads
                      PRIVATE ICU::uc)

# JSON texts and the records read from and written as them; below both the commands and the
# plugins, which answer the page in JSON alike.
twinsift_layer_sources(json_sources "" json)
add_library(twinsift_json STATIC ${json_sources})
twinsift_layer_includes(twinsift_json platform base json)
target_link_libraries(twinsift_json PUBLIC twinsift_base nlohmann_json::nlohmann_json)

# The scan engine: paths, selection rules, hashing and its cache, the pipeline, the console.
twinsift_layer_sources(scanner_sources "" scanner)
add_library(twinsift_scanner STATIC ${scanner_sources})
twinsift_layer_includes(twinsift_scanner platform base scanner)
target_link_libraries(twinsift_scanner PUBLIC twinsift_base TBB::tbb
                      PRIVATE PkgConfig::RE2 ICU::uc PkgConfig::LMDB)

# The back end's commands: scan, dedupe, restore, drives, language, their records and texts.
twinsift_layer_sources(commands_sources "" commands)
add_library(twinsift_commands STATIC ${commands_sources})
twinsift_layer_includes(twinsift_commands platform base json scanner commands)
target_link_libraries(twinsift_commands PUBLIC twinsift_json twinsift_scanner
                      PRIVATE PkgConfig::RE2)

# The toolkit-free part of the shell: plugin host, page addresses, the command bridge's rules,
# events for the page, and the page's bridge script, which is written and tested with the page
# (ui/shell/) and compiled in as text.
twinsift_layer_sources(shell_sources "/src/shell/desktop_app\\.cc$|/src/shell/assets/" shell)
set(TWINSIFT_BRIDGE_SCRIPT ${CMAKE_SOURCE_DIR}/ui/shell/twinsift-bridge.js)
set(TWINSIFT_BRIDGE_SCRIPT_SOURCE ${CMAKE_BINARY_DIR}/generated/bridge_script.cc)
add_custom_command(
  OUTPUT ${TWINSIFT_BRIDGE_SCRIPT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TWINSIFT_BRIDGE_SCRIPT} -DOUTPUT=${TWINSIFT_BRIDGE_SCRIPT_SOURCE}
          -DHEADER=shell/bridge_script.h -DNAMESPACE=twinsift::shell -DFUNCTION=bridge_script
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${TWINSIFT_BRIDGE_SCRIPT} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  COMMENT "Embedding the page's bridge script")
add_library(twinsift_shell STATIC ${shell_sources} ${TWINSIFT_BRIDGE_SCRIPT_SOURCE})
twinsift_layer_includes(twinsift_shell platform base shell)
target_link_libraries(twinsift_shell PUBLIC twinsift_base nlohmann_json::nlohmann_json)

# The shell's plugins: the log and the settings store.
twinsift_layer_sources(plugins_sources "" plugins)
add_library(twinsift_plugins STATIC ${plugins_sources})
twinsift_layer_includes(twinsift_plugins platform base json shell plugins)
target_link_libraries(twinsift_plugins PUBLIC twinsift_json twinsift_shell PRIVATE PkgConfig::XXHASH)

# The program's own parts: its configuration and the table of the back end's commands.
twinsift_layer_sources(main_sources "/src/main/main\\.cc$|/src/main/page_files\\.cc$" main)
add_library(twinsift_main STATIC ${main_sources})
twinsift_layer_includes(twinsift_main platform base json scanner commands shell plugins main)
target_compile_definitions(twinsift_main PRIVATE TWINSIFT_VERSION="${PROJECT_VERSION}")
target_link_libraries(twinsift_main PUBLIC twinsift_commands twinsift_plugins)
