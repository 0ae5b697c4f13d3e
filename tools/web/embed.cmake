# Writes a C++ file holding the page's files as byte arrays, found by name through web::FindAsset.
# cmake -DOUT=file.cpp -DFILES="a.js;/path/a.js;b.css;/path/b.css" -P embed.cmake
set(table "")
set(arrays "")
set(index 0)
list(LENGTH FILES count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET FILES ${i} name)
    list(GET FILES ${j} path)
    file(READ ${path} hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    if(name MATCHES "\\.html$")
        set(type "text/html; charset=utf-8")
    elseif(name MATCHES "\\.js$")
        set(type "text/javascript; charset=utf-8")
    elseif(name MATCHES "\\.css$")
        set(type "text/css; charset=utf-8")
    elseif(name MATCHES "\\.svg$")
        set(type "image/svg+xml")
    else()
        set(type "application/octet-stream")
    endif()
    string(APPEND arrays "const unsigned char asset${index}[] = {\n${bytes}0};\n")
    string(APPEND table "    {\"${name}\", \"${type}\", asset${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT}.part "// Generated from the page's files by embed.cmake.
#include \"web_server.h\"

#include <string_view>

namespace web {
namespace {
${arrays}
const Asset assets[] = {
${table}};
} // namespace

const Asset* FindAsset(std::string_view name) {
    for (const Asset& a : assets)
        if (name == a.Name)
            return &a;
    return nullptr;
}

} // namespace web
")
file(RENAME ${OUT}.part ${OUT})
