# cmake -DIN=<file> -DOUT=<cpp> -DSYMBOL=<name> -P embed_file.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.new"
"// Generated from ${IN}; do not edit.\n#include <string_view>\n\nnamespace vesk::embedded {\nnamespace {\nconstexpr char bytes[] = {\n${bytes}'\\0'};\n}\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL}{bytes, ${size}};\n}  // namespace vesk::embedded\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
