# Writes a C++ source that defines a function answering the text of a file, as it is:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DHEADER=<include> -DNAMESPACE=<ns> -DFUNCTION=<name>
#         -P embed_text.cmake
# The function, declared in HEADER, has the signature std::string_view NAME(). The text goes in
# as a raw string literal, so it must not hold the literal's closing sequence.
set(delimiter "embedded_text")
file(READ "${INPUT}" content)
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds \")${delimiter}\"\", which would end its embedded text")
endif()
file(WRITE "${OUTPUT}.tmp"
"// Made by the build from ${INPUT}; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

std::string_view ${FUNCTION}() {
  return R\"${delimiter}(${content})${delimiter}\";
}

}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
