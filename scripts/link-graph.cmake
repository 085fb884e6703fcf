# Writes the configured link graph to ${CMAKE_BINARY_DIR}/link-graph.txt and checks it with
# scripts/check-layers: a link that a folder may not have stops the configuration. The graph
# holds every target of the build with its folder, and every item of its LINK_LIBRARIES and
# INTERFACE_LINK_LIBRARIES as configured (variables expanded, generator expressions kept).
# Imported targets seen from the top directory are listed too, so that what they bring in is
# seen; those found inside one folder appear only as link items. Included at the end of the top
# CMakeLists.txt, once every target_link_libraries() has run. Tab-separated lines:
#   source  <source directory>
#   target  <name>  <type>  <directory, relative to the source directory>
#   link    <name>  <item>
#   include <name>  <include directory>   (of the project's own targets)

function(vek_collect_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(imported DIRECTORY ${dir} PROPERTY IMPORTED_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        vek_collect_targets(${sub} sub_targets)
        list(APPEND targets ${sub_targets})
    endforeach()
    list(APPEND targets ${imported})
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(vek_write_link_graph)
    vek_collect_targets(${CMAKE_SOURCE_DIR} targets)
    list(REMOVE_DUPLICATES targets)
    set(text "source\t${CMAKE_SOURCE_DIR}\n")
    foreach(target IN LISTS targets)
        if(NOT TARGET ${target})
            continue()
        endif()
        get_target_property(type ${target} TYPE)
        get_target_property(imported ${target} IMPORTED)
        set(links "")
        set(includes "")
        if(imported)
            set(type IMPORTED)
            set(dir "")
        else()
            get_target_property(dir ${target} SOURCE_DIR)
            file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${dir})
            if(NOT type STREQUAL "INTERFACE_LIBRARY")
                get_target_property(links ${target} LINK_LIBRARIES)
                get_target_property(includes ${target} INCLUDE_DIRECTORIES)
            endif()
            get_target_property(interface_includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
            list(APPEND includes ${interface_includes})
        endif()
        get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
        string(APPEND text "target\t${target}\t${type}\t${dir}\n")
        foreach(link IN LISTS links interface)
            if(link)
                string(APPEND text "link\t${target}\t${link}\n")
            endif()
        endforeach()
        foreach(include IN LISTS includes)
            if(include)
                string(APPEND text "include\t${target}\t${include}\n")
            endif()
        endforeach()
    endforeach()
    file(WRITE ${CMAKE_BINARY_DIR}/link-graph.txt.new "${text}")
    file(RENAME ${CMAKE_BINARY_DIR}/link-graph.txt.new ${CMAKE_BINARY_DIR}/link-graph.txt)
endfunction()

vek_write_link_graph()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-layers --only links
            --build ${CMAKE_BINARY_DIR}
    RESULT_VARIABLE layers_result
    OUTPUT_QUIET
    ERROR_VARIABLE layers_errors)
if(NOT layers_result EQUAL 0)
    message(FATAL_ERROR "${layers_errors}")
endif()
