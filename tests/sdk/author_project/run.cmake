# Configures and builds the author project once per case: build type, SE_SDK_DIAGNOSTICS as
# given on the command line (empty: not given), and the checks setting the build must get.
# Run with -DSE_SDK_DIR -DPROJECT_DIR -DWORK_DIR -DGENERATOR -DCXX.
cmake_minimum_required(VERSION 3.25)
set(cases "Debug,,1" "Release,,0" "Release,ON,1")
foreach(case IN LISTS cases)
  string(REPLACE "," ";" fields "${case}")
  list(GET fields 0 build_type)
  list(GET fields 1 setting)
  list(GET fields 2 expected)
  set(binary_dir "${WORK_DIR}/${build_type}${setting}")
  file(REMOVE_RECURSE "${binary_dir}")
  set(options -DCMAKE_BUILD_TYPE=${build_type} -DEXPECTED=${expected})
  if(NOT setting STREQUAL "")
    list(APPEND options -DSE_SDK_DIAGNOSTICS=${setting})
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${binary_dir}" -G "${GENERATOR}"
            -DCMAKE_CXX_COMPILER=${CXX} -DSE_SDK_DIR=${SE_SDK_DIR} ${options}
    RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(configured EQUAL 0)
    execute_process(
      COMMAND "${CMAKE_COMMAND}" --build "${binary_dir}" --target diagnostics_probe
      RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
  endif()
  if(NOT configured EQUAL 0 OR NOT built EQUAL 0)
    message(FATAL_ERROR "${build_type} build, SE_SDK_DIAGNOSTICS '${setting}': expected "
                        "checks ${expected}, but the project did not build:\n${output}")
  endif()
  message(STATUS "${build_type} build, SE_SDK_DIAGNOSTICS '${setting}': checks ${expected}")
endforeach()
