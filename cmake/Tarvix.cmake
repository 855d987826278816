# Helpers that build one folder of sources for one width (32 or 20).

function(tarvix_width_settings target width)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(width STREQUAL "20")
    target_compile_definitions(${target} PUBLIC TARVIX20=1)
  endif()
endfunction()

# tarvix_folder_library(folder width deps...): tarvix_<folder><width> from folder/*.cpp
function(tarvix_folder_library folder width)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  set(target tarvix_${folder}${width})
  if(NOT sources)
    file(WRITE ${CMAKE_BINARY_DIR}/empty_${folder}.cpp "")
    set(sources ${CMAKE_BINARY_DIR}/empty_${folder}.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  tarvix_width_settings(${target} ${width})
  foreach(dep ${ARGN})
    target_link_libraries(${target} PUBLIC tarvix_${dep}${width})
  endforeach()
endfunction()

# tarvix_header_library(folder width deps...): tarvix_<folder><width> for a folder of headers only.
function(tarvix_header_library folder width)
  set(target tarvix_${folder}${width})
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
  if(width STREQUAL "20")
    target_compile_definitions(${target} INTERFACE TARVIX20=1)
  endif()
  foreach(dep ${ARGN})
    target_link_libraries(${target} INTERFACE tarvix_${dep}${width})
  endforeach()
endfunction()

# tarvix_qt_library(name folder width deps...): like the above, with Qt Widgets; main.cpp is left
# to the program.
function(tarvix_qt_library name folder width)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(target tarvix_${name}${width})
  if(NOT sources)
    file(WRITE ${CMAKE_BINARY_DIR}/empty_${name}.cpp "")
    set(sources ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  tarvix_width_settings(${target} ${width})
  target_link_libraries(${target} PUBLIC Qt6::Widgets)
  foreach(dep ${ARGN})
    target_link_libraries(${target} PUBLIC tarvix_${dep}${width})
  endforeach()
endfunction()

# tarvix_program(name width): the executable, at the top of the build folder.
function(tarvix_program name width)
  if(EXISTS ${PROJECT_SOURCE_DIR}/ui/main.cpp)
    add_executable(${name} ${PROJECT_SOURCE_DIR}/ui/main.cpp)
  else()
    file(WRITE ${CMAKE_BINARY_DIR}/placeholder_main.cpp
      "#include <cstdio>\nint main(){std::puts(\"not built yet\");return 1;}\n")
    add_executable(${name} ${CMAKE_BINARY_DIR}/placeholder_main.cpp)
  endif()
  tarvix_width_settings(${name} ${width})
  target_link_libraries(${name} PRIVATE tarvix_ui${width})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    ENABLE_EXPORTS ON)
endfunction()

# tarvix_unit_tests(folder): tests/<folder>/*.cpp as test_<folder>32 and test_<folder>20.
function(tarvix_unit_tests folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  foreach(width 32 20)
    set(target test_${folder}${width})
    add_executable(${target} ${sources})
    tarvix_width_settings(${target} ${width})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE tarvix_ui${width} tarvix_test_support${width}
      GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    gtest_discover_tests(${target} TEST_PREFIX "w${width}." DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TARVIX_BUILD_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 120)
    # Qt tests pick the offscreen platform themselves when no display is set.
  endforeach()
endfunction()
