# Writes OUTPUT, a C++ source that defines FUNCTION (in namespace NAMESPACE) answering the text
# of every file of INPUT_DIR matching *.json by file name, so data ships inside the program.
# Run with cmake -P; the files are UTF-8 text and may hold anything but the delimiter below.
file(GLOB inputs ${INPUT_DIR}/*.json)
list(SORT inputs)
set(body "")
foreach(input IN LISTS inputs)
    get_filename_component(name ${input} NAME)
    file(READ ${input} text)
    string(FIND "${text}" ")embedded\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${input} holds the raw-string delimiter")
    endif()
    string(APPEND body "        {\"${name}\", R\"embedded(${text})embedded\"},\n")
endforeach()
file(WRITE ${OUTPUT}.new
"// Generated from ${INPUT_DIR} by cmake/EmbedTextFiles.cmake; do not edit.
#include <map>
#include <string_view>

namespace ${NAMESPACE} {

const std::map<std::string_view, std::string_view>& ${FUNCTION}() {
    static const std::map<std::string_view, std::string_view> files{
${body}    };
    return files;
}

} // namespace ${NAMESPACE}
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
