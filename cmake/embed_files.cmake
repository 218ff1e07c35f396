# Files of the source tree built into the program as C++ string views, so that a page, its
# style sheet and its scripts are kept as files of their own and still travel inside the
# executable.
#
# Included, it defines zorbe_embed_files(TARGET FOLDER HEADER NAMESPACE): every file under
# FOLDER (of the current source directory) goes into HEADER (in the current binary
# directory), which TARGET sees; the header is written again whenever one of them changes.
# The header holds NAMESPACE::kFiles, the files by path relative to FOLDER, and
# NAMESPACE::file(path), a consteval look-up: a path the folder does not hold stops the build.
#
# Run with cmake -DDIRECTORY=... -DFOLDER=... -DHEADER=... -DNAMESPACE=... -P embed_files.cmake, it
# writes the header.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(ZORBE_EMBED_FILES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
  function(zorbe_embed_files target folder header namespace)
    set(directory ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${directory}/*)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${header})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DDIRECTORY=${directory} -DFOLDER=${folder} -DHEADER=${output} -DNAMESPACE=${namespace}
              -P ${ZORBE_EMBED_FILES_SCRIPT}
      DEPENDS ${files} ${ZORBE_EMBED_FILES_SCRIPT}
      COMMENT "Embedding ${folder}/ into ${header}"
      VERBATIM)
    target_sources(${target} PRIVATE ${output})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  endfunction()
  return()
endif()

file(GLOB_RECURSE files RELATIVE ${DIRECTORY} ${DIRECTORY}/*)
list(SORT files)
set(entries "")
foreach(path ${files})
  file(READ ${DIRECTORY}/${path} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # Every byte as \xHH, 32 bytes to a line, so that no byte of the file needs quoting.
  string(REPEAT "[0-9a-f][0-9a-f]" 32 line)
  string(REGEX REPLACE "(${line})" "\\1|" escaped "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${escaped}")
  string(REGEX REPLACE "[|]$" "" escaped "${escaped}")
  string(REPLACE "|" "\"\n     \"" escaped "${escaped}")
  string(APPEND entries "    {\"${path}\",\n     std::string_view(\"${escaped}\", ${size})},\n")
endforeach()

file(WRITE ${HEADER} "// Written by cmake/embed_files.cmake from the files of ${FOLDER}/; do not edit.
#pragma once

#include <string_view>

namespace ${NAMESPACE} {

struct File {
  std::string_view path;  // relative to the folder
  std::string_view text;
};

inline constexpr File kFiles[] = {
${entries}};

consteval std::string_view file(std::string_view path) {
  for (const File& f : kFiles)
    if (f.path == path) return f.text;
  throw \"no such embedded file\";
}

}  // namespace ${NAMESPACE}
")
