# Fails when an #include climbs with `..`. The compiler looks for a quoted include in the
# including file's own folder first, and the kernel resolves `..` from a folder's real path,
# so `#include "../swf/byte_buffer.h"` (or "convert/../frontend/cgi.h" through a view)
# reaches any folder of src/, past the include view that keeps the layers apart.
#
# The C++ sources of src/ and tests/ are checked; zorbe_checked_sources() lists them, for the
# build to run the check again when one changes.
#
#   cmake -DZORBE_SOURCE_ROOT=DIR [-DZORBE_STAMP=FILE] -P check_includes.cmake

function(zorbe_checked_sources root out)
  set(configure_depends "")
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(configure_depends CONFIGURE_DEPENDS)
  endif()
  file(GLOB_RECURSE found ${configure_depends} ${root}/src/*.cpp ${root}/src/*.h ${root}/src/*.inc
       ${root}/tests/*.cpp ${root}/tests/*.h)
  list(FILTER found EXCLUDE REGEX "/node_modules/")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()
zorbe_checked_sources("${ZORBE_SOURCE_ROOT}" files)
set(climbing "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.[/\\\\]")
  if(includes)
    file(RELATIVE_PATH shown "${ZORBE_SOURCE_ROOT}" "${file}")
    foreach(line IN LISTS includes)
      string(STRIP "${line}" line)
      string(APPEND climbing "  ${shown}: ${line}\n")
    endforeach()
  endif()
endforeach()
if(climbing)
  message(FATAL_ERROR "these includes climb out of their folder with `..`, past the include views "
                      "(name a folder the part may include: \"swf/byte_buffer.h\"):\n${climbing}")
endif()
if(ZORBE_STAMP)
  file(TOUCH "${ZORBE_STAMP}")
endif()
