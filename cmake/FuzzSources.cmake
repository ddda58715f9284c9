# The fuzz build compiles only the library sources its targets can reach, not whole modules: the
# network, keychain and service code of a module costs most of its compile time under the fuzzing
# sanitizers and is never linked into a fuzz target.
#
# A source is reached when its header is: a source belongs to the header it includes first (a
# type's .cpp includes its own .hpp first), and every file reached brings in the headers it
# includes. The walk starts at the fuzz targets. A source that defines what another header
# declares without including that header first would be missed; the link of the fuzz target
# then names the missing symbol.

# The quoted includes of `file` that name a file of the repository.
function(tessaly_quoted_includes file out)
    file(STRINGS ${file} lines REGEX "^#include \"")
    set(found "")
    foreach(line ${lines})
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
        if(EXISTS ${PROJECT_SOURCE_DIR}/${included})
            list(APPEND found ${PROJECT_SOURCE_DIR}/${included})
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Sets TESSALY_FUZZ_SOURCES (in the caller's scope) to the library sources of the module folders
# (relative to the repository) that the fuzz targets `fuzz_sources` reach, and
# TESSALY_FUZZ_MODULE_DIRS to those folders: the modules that tessaly_module then trims.
function(tessaly_fuzz_reach fuzz_sources)
    set(module_dirs "")
    foreach(module ${ARGN})
        list(APPEND module_dirs ${PROJECT_SOURCE_DIR}/${module})
    endforeach()
    # Each header's sources: those that include it first.
    set(all_sources "")
    foreach(dir ${module_dirs})
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
        list(FILTER sources EXCLUDE REGEX "/tests?/|/testing/")
        list(APPEND all_sources ${sources})
        foreach(source ${sources})
            file(STRINGS ${source} first REGEX "^#include \"" LIMIT_COUNT 1)
            string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${first}")
            string(MAKE_C_IDENTIFIER "${header}" key)
            list(APPEND sources_of_${key} ${source})
        endforeach()
    endforeach()

    set(pending ${fuzz_sources})
    set(seen ${fuzz_sources})
    set(reached "")
    while(pending)
        list(POP_FRONT pending file)
        tessaly_quoted_includes(${file} headers)
        foreach(header ${headers})
            if(header IN_LIST seen)
                continue()
            endif()
            file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
            string(MAKE_C_IDENTIFIER "${relative}" key)
            list(APPEND seen ${header} ${sources_of_${key}})
            list(APPEND pending ${header} ${sources_of_${key}})
            list(APPEND reached ${sources_of_${key}})
        endforeach()
    endwhile()
    # An include added or removed changes the reach: configure again when any file read changes.
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${seen} ${all_sources})
    set(TESSALY_FUZZ_SOURCES ${reached} PARENT_SCOPE)
    set(TESSALY_FUZZ_MODULE_DIRS ${module_dirs} PARENT_SCOPE)
endfunction()
