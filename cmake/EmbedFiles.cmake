# Writes a C++ source holding files as byte arrays, with the table that
# service/page/web/Embedded.h declares. Run at build time:
#   cmake -DROOT=<folder> -DOUT=<file.cpp> -DFILES=<a;b;c> -P EmbedFiles.cmake
# FILES are paths under ROOT; each is served at "/" + its path.
cmake_minimum_required(VERSION 3.20)

function(content_type path out)
  get_filename_component(ext "${path}" LAST_EXT)
  string(TOLOWER "${ext}" ext)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js" OR ext STREQUAL ".mjs")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ext STREQUAL ".png")
    set(type "image/png")
  elseif(ext STREQUAL ".ico")
    set(type "image/x-icon")
  elseif(ext STREQUAL ".json")
    set(type "application/json")
  else()
    message(FATAL_ERROR "EmbedFiles: no content type for ${path}")
  endif()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()

set(arrays "")
set(rows "")
set(n 0)
list(SORT FILES)
foreach(file IN LISTS FILES)
  file(READ "${ROOT}/${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Lines of 16 bytes keep the generated file readable in a diff or a debugger.
  string(REPEAT "'\\\\x[0-9a-f][0-9a-f]'," 16 sixteen)
  string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
  content_type("${file}" type)
  string(APPEND arrays "// ${file}\nconstexpr char kFile${n}[] = {\n    ${bytes}'\\0'};\n\n")
  string(APPEND rows "    {\"/${file}\", \"${type}\", std::string_view(kFile${n}, ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()

file(CONFIGURE OUTPUT "${OUT}.tmp" @ONLY CONTENT [=[
// Made by cmake/EmbedFiles.cmake from the files of the page: do not edit.
#include "service/page/web/Embedded.h"

#include <array>

namespace kx::service {

namespace {

@arrays@constexpr std::array<EmbeddedFile, @n@> kFiles = {{
@rows@}};

}  // namespace

const EmbeddedFile* FindEmbeddedFile(std::string_view path) noexcept {
    if (path == "/") path = "/index.html";
    for (const EmbeddedFile& file : kFiles)
        if (file.path == path) return &file;
    return nullptr;
}

}  // namespace kx::service
]=])
# Only a changed source recompiles.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
