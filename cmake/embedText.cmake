# Writes a C++ source that defines `const char* const korvan::cli::NAME` (declared in HEADER) holding the
# whole text of INPUT, a file the program carries inside itself.
# cmake -DINPUT=... -DOUTPUT=... -DHEADER=... -DNAME=... -P embedText.cmake
file(READ "${INPUT}" text)
set(delimiter "korvan_embedded")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.new"
  "// Made by cmake/embedText.cmake from ${INPUT}.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace korvan::cli {\n\n"
  "const char* const ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n\n"
  "}  // namespace korvan::cli\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
