# xb_module(NAME [DEPS targets...] [EXCLUDE regex])
# One folder = one static library of its *.cpp files (EXCLUDE: those whose
# path matches belong to another library of the folder); tests/*.cpp form its test
# executable, registered with CTest test by test. XB_TEST_FILTER (a regular
# expression on the test file's path) narrows the test sources of a build folder
# to those a developer is working on; CI leaves it empty.
function(xb_module name)
  cmake_parse_arguments(M "" "EXCLUDE" "DEPS;TEST_DEPS;EXTRA_DIRS" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(d IN LISTS M_EXTRA_DIRS)
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${d})
  endforeach()
  set(srcs)
  set(tsrcs)
  foreach(d IN LISTS dirs)
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    file(GLOB t CONFIGURE_DEPENDS ${d}/tests/*.cpp)
    if(M_EXCLUDE)
      list(FILTER s EXCLUDE REGEX "${M_EXCLUDE}")
    endif()
    list(APPEND srcs ${s})
    if(XB_TEST_FILTER)
      list(FILTER t INCLUDE REGEX "${XB_TEST_FILTER}")
    endif()
    list(APPEND tsrcs ${t})
  endforeach()
  if(NOT srcs)
    # A module whose sources are still to come is still a static library, so
    # its CMakeLists.txt can use PRIVATE/PUBLIC from the start.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${name} ${XB_LIBRARY_KIND} ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  if(tsrcs)
    add_executable(${name}_tests ${tsrcs})
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      XB_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      XB_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests"
      XB_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 600)
  endif()
endfunction()
