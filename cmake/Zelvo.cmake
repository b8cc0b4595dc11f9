# Helpers shared by the folders' CMakeLists. Sources are picked up by glob so that new files
# in a folder join its target without editing the folder's list.

# zelvo_expose_headers(<target> <folder>)
# Gives <target> an include folder of its own holding only the headers of src/<folder> (those of
# its subfolders belong to their own targets), each as a link to the source file, so that
# `#include "<folder>/name.h"` reaches them from <target> and from the targets that link it,
# and from nowhere else. A header that reaches a layer its target does not link fails to build:
# the file is simply not found.
function(zelvo_expose_headers target folder)
    set(root "${PROJECT_BINARY_DIR}/layers/${target}")
    # Made afresh at every configure, so a header deleted or moved leaves no link behind.
    file(REMOVE_RECURSE "${root}")
    file(MAKE_DIRECTORY "${root}/${folder}")
    file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${folder}/*.h")
    foreach(header IN LISTS headers)
        get_filename_component(name "${header}" NAME)
        file(CREATE_LINK "${header}" "${root}/${folder}/${name}" SYMBOLIC)
    endforeach()
    target_include_directories(${target} PUBLIC "${root}")
endfunction()

# zelvo_add_library(<target> [DEPS <targets>...])
# A static library of every .cpp in the calling folder (not in subfolders), exposing that
# folder's headers; it sees those of the targets in DEPS and of what they link in turn.
function(zelvo_add_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    add_library(${target} STATIC ${sources})
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
    zelvo_expose_headers(${target} "${folder}")
    if(ARG_DEPS)
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    endif()
endfunction()

# zelvo_add_gtests([DEPS <targets>...] [ENVIRONMENT <VAR=value>...])
# One test program per *_test.cpp in the calling folder, its cases registered with CTest.
function(zelvo_add_gtests)
    cmake_parse_arguments(ARG "" "" "DEPS;ENVIRONMENT" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REPLACE "/" "_" prefix "${rel}")
    foreach(test_source IN LISTS tests)
        get_filename_component(name "${test_source}" NAME_WE)
        set(target "${prefix}_${name}")
        add_executable(${target} "${test_source}")
        target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
        target_compile_definitions(${target} PRIVATE
            ZELVO_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endforeach()
endfunction()
