# Brings the firmware's target tree up to date: configures it the first time, then
# builds it (a no-op when nothing changed). Run by the host tree with -P.
separate_arguments(configure_command UNIX_COMMAND "${CONFIGURE}")
if(NOT EXISTS ${BUILD_DIR}/CMakeCache.txt)
  execute_process(COMMAND ${configure_command} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} OUTPUT_VARIABLE output ERROR_VARIABLE output
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the firmware image in ${BUILD_DIR} failed:\n${output}")
endif()
