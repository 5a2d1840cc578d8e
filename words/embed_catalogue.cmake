# Writes OUTPUT, a C++ source that defines tesselon::words::NAME (kJapaneseCatalogue unless
# -DNAME=... says otherwise) and NAMESize as the bytes of INPUT, a .mo file msgfmt wrote. Run as
# cmake -DINPUT=... -DOUTPUT=... [-DNAME=...] -P this.
if(NOT NAME)
  set(NAME kJapaneseCatalogue)
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line, each as 0xNN.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
  "// Written by words/embed_catalogue.cmake from ${INPUT}; do not edit.\n"
  "#include \"words/embedded_catalogues.h\"\n\n"
  "namespace tesselon::words {\n\n"
  "extern const unsigned char ${NAME}[];\n"
  "extern const std::size_t ${NAME}Size;\n\n"
  "const unsigned char ${NAME}[] = {\n  ${bytes}\n};\n"
  "const std::size_t ${NAME}Size = ${size};\n\n"
  "}  // namespace tesselon::words\n")
# An unchanged catalogue leaves the source, and so the objects, as they are.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
