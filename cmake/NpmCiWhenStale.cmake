# cmake -DNPM=<npm> -DUI_DIR=<ui> -P NpmCiWhenStale.cmake
#
# Runs `npm ci` in UI_DIR unless node_modules/.package-lock.json, which npm ci writes last, is
# newer than both package-lock.json and package.json. The build runs this whenever it has not
# seen the packages installed yet, as in every new build folder: the check spares those builds a
# reinstall that would also pull node_modules from under a build running in another folder.
set(stamp ${UI_DIR}/node_modules/.package-lock.json)
if(EXISTS ${stamp}
   AND NOT ${UI_DIR}/package-lock.json IS_NEWER_THAN ${stamp}
   AND NOT ${UI_DIR}/package.json IS_NEWER_THAN ${stamp})
  return()
endif()
set(ENV{npm_config_update_notifier} false)
set(ENV{npm_config_fund} false)
set(ENV{npm_config_audit} false)
execute_process(COMMAND ${NPM} ci WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci in ${UI_DIR} failed (${result})")
endif()
