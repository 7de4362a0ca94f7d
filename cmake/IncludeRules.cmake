# The include rules the compiler cannot see on its own, run as a script:
#   cmake -DSOURCE_DIR=<tree with src/> -DALLOW_LIST=<file> [-DSTAMP=<file>] -P IncludeRules.cmake
#
# 1. Inside src/platform/ the facilities stand in an order: a facility
#    includes its own headers and those of the levels below it, never one of
#    its own level or above, so no two facilities depend on each other. The
#    headers at the top of src/platform/ (Result.h) include no facility.
# 2. Only src/platform/ includes the system headers that speak to the kernel
#    about files, sockets, events and signals; the layers above speak the
#    platform's vocabulary.
#
# The allow list names, one per line, the exceptions still waiting to be
# removed ("<file> <header>", paths from the tree's root; "#" starts a
# comment). An entry that no longer matches anything is itself an error, so
# the list only ever shrinks.

cmake_minimum_required(VERSION 3.25)

# Lowest level first; facilities on one line share a level.
set(facility_levels
  "data"
  "fs"
  "runtime formats"
  "walk user"
  "process trash codesign"
  "apps ipc"
  "desktop")

set(system_headers
  sys/socket.h sys/un.h sys/epoll.h sys/eventfd.h poll.h fcntl.h sys/stat.h dirent.h
  signal.h csignal sys/resource.h malloc.h sys/syscall.h)

if(NOT SOURCE_DIR OR NOT ALLOW_LIST)
  message(FATAL_ERROR "IncludeRules: SOURCE_DIR and ALLOW_LIST are required")
endif()

set(level 0)
foreach(line IN LISTS facility_levels)
  string(REPLACE " " ";" names "${line}")
  foreach(name IN LISTS names)
    set(level_of_${name} ${level})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

# The allow list: entries "<file> <header>", each one used at most as often
# as it appears.
set(allowed "")
if(EXISTS ${ALLOW_LIST})
  file(STRINGS ${ALLOW_LIST} lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" " " line "${line}")
    list(APPEND allowed "${line}")
  endforeach()
endif()
set(used "")
set(problems "")

# Records a broken rule unless the allow list names it.
macro(broken file header text)
  set(entry "${file} ${header}")
  list(FIND allowed "${entry}" at)
  if(at EQUAL -1)
    list(APPEND problems "${file}: ${text}")
  else()
    list(APPEND used "${entry}")
  endif()
endmacro()

# Every quoted and angled include of a file, as "<header>" or "\"header\"".
function(includes_of path out)
  file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]*[>\"]).*" "\\1" header "${line}")
    list(APPEND found "${header}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
list(SORT sources)
foreach(file IN LISTS sources)
  includes_of(${SOURCE_DIR}/${file} headers)
  if(file MATCHES "^src/platform/")
    set(own "")
    if(file MATCHES "^src/platform/([^/]+)/")
      set(own ${CMAKE_MATCH_1})
      if(NOT DEFINED level_of_${own})
        list(APPEND problems "${file}: the facility '${own}' has no level in cmake/IncludeRules.cmake")
        continue()
      endif()
    endif()
    foreach(header IN LISTS headers)
      if(NOT header MATCHES "^\"platform/([^/\"]+)/")
        continue()
      endif()
      set(other ${CMAKE_MATCH_1})
      string(REGEX REPLACE "^\"(.*)\"$" "\\1" name "${header}")
      if(own STREQUAL "")
        broken(${file} ${name} "includes ${name}, but the headers at the top of src/platform/ include no facility")
      elseif(other STREQUAL own)
        continue()
      elseif(NOT DEFINED level_of_${other})
        broken(${file} ${name} "includes ${name} of '${other}', a facility without a level")
      elseif(NOT level_of_${other} LESS level_of_${own})
        broken(${file} ${name} "includes ${name}, but '${own}' may include only facilities below it and '${other}' is not")
      endif()
    endforeach()
  else()
    foreach(header IN LISTS headers)
      if(NOT header MATCHES "^<(.*)>$")
        continue()
      endif()
      set(name ${CMAKE_MATCH_1})
      list(FIND system_headers "${name}" at)
      if(NOT at EQUAL -1)
        broken(${file} <${name}> "includes <${name}>, but only src/platform/ talks to the system through it")
      endif()
    endforeach()
  endif()
endforeach()

foreach(entry IN LISTS allowed)
  list(FIND used "${entry}" at)
  if(at EQUAL -1)
    list(APPEND problems "${ALLOW_LIST}: '${entry}' is no longer needed, remove it")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Include rules broken:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
