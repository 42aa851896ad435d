# Turns a text file into a C++ header holding it as a raw string literal.
file(READ ${IN} content)
string(LENGTH "${content}" size)
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#pragma once\n#include <string_view>\n"
  "inline constexpr std::string_view ${NAME} = R\"tm_embed(${content})tm_embed\";\n")
