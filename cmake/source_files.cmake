# zorvik_source_files(<var> <folder>... [NAME <glob>] [EXCLUDE <folder>...])
#
# Sets <var> to the files under each <folder>, at any depth, whose names match
# <glob> (every file when NAME is not given). The EXCLUDE folders (ones the
# build writes into) are not entered, so a build's outputs never become its
# inputs.
#
# Every folder entered becomes a configure dependency: adding, removing or
# renaming an entry changes the folder's time stamp, and the next build
# configures the project again and lists the files anew. A build where no
# folder changed checks nothing more and, with nothing else changed, does no
# work (file(GLOB CONFIGURE_DEPENDS) would re-list every folder at every build).
function(zorvik_source_files var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME" "EXCLUDE")
  if(NOT arg_NAME)
    set(arg_NAME "*")
  endif()
  set(files)
  set(folders ${arg_UNPARSED_ARGUMENTS})
  while(folders)
    list(POP_FRONT folders folder)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folder})
    file(GLOB found LIST_DIRECTORIES false ${folder}/${arg_NAME})
    list(APPEND files ${found})
    file(GLOB entries LIST_DIRECTORIES true ${folder}/*)
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY ${entry} AND NOT entry IN_LIST arg_EXCLUDE)
        list(APPEND folders ${entry})
      endif()
    endforeach()
  endwhile()
  list(SORT files)
  set(${var} ${files} PARENT_SCOPE)
endfunction()
