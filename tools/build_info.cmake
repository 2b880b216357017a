# Writes what the program knows of its own build: the day it was built and, when
# the source tree is a git checkout, the revision it was built from (the commit,
# its date and subject, the branch, the latest tag and the commits since it, or
# since the start when there is no tag). Run at every build with
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DBUILD_TYPE=... -P build_info.cmake
# it rewrites OUTPUT only when a fact changed, so a build whose facts stand still
# compiles nothing again. The day honours SOURCE_DATE_EPOCH (string(TIMESTAMP)).

string(TIMESTAMP build_day "%Y-%m-%d" UTC)

function(git_output out)
  set(${out} "" PARENT_SCOPE)
  if(NOT GIT_EXECUTABLE)
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} ${ARGN}
                  OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0)
    set(${out} "${text}" PARENT_SCOPE)
  endif()
endfunction()

find_program(GIT_EXECUTABLE git)
git_output(commit rev-parse --verify HEAD)
set(commit_date "")
set(subject "")
set(branch "")
set(tag "")
set(ahead 0)
if(commit)
  git_output(commit_date log -1 --format=%cI HEAD)
  git_output(subject log -1 --format=%s HEAD)
  git_output(branch rev-parse --abbrev-ref HEAD)
  git_output(tag describe --tags --abbrev=0 HEAD)
  if(tag)
    git_output(ahead rev-list --count ${tag}..HEAD)
  else()
    git_output(ahead rev-list --count HEAD)
  endif()
endif()

if(BUILD_TYPE STREQUAL "Debug")
  set(debug 1)
else()
  set(debug 0)
endif()

if(NOT ahead MATCHES "^[0-9]+$")
  set(ahead 0)
endif()
# Texts go into raw string literals, which hold anything but their own delimiter.
foreach(name subject branch tag)
  string(REPLACE ")zol\"" ")zol \"" ${name} "${${name}}")
endforeach()
set(text "// Written by tools/build_info.cmake at build time; not to be edited.
#define ZOL_BUILD_DAY \"${build_day}\"
#define ZOL_BUILD_DEBUG ${debug}
#define ZOL_GIT_COMMIT \"${commit}\"
#define ZOL_GIT_DATE \"${commit_date}\"
#define ZOL_GIT_BRANCH R\"zol(${branch})zol\"
#define ZOL_GIT_TAG R\"zol(${tag})zol\"
#define ZOL_GIT_AHEAD ${ahead}
#define ZOL_GIT_SUBJECT R\"zol(${subject})zol\"
")

set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
