# Writes a program's version file beside it (run by the build after each
# link): the product name, its version and the build date, one "key=value"
# a line. The about box reads it. Inputs: OUT, PRODUCT, VERSION.
string(TIMESTAMP built "%d.%m.%Y" UTC)
set(text "product=${PRODUCT}\nversion=${VERSION}\ncomments=${built}\n")
# Written beside and renamed, so a reader never sees half a file.
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
