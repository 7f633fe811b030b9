# The layers are kept by the compiler. A library's headers are included by their path
# from the project's root ("platform/dosfs/dos_file.h"), but no target has the project's
# root as an include directory: each library gets an include root of its own in the build
# tree that holds one link, to its own folder, and sees the headers of the libraries it
# links through their roots. An include of a header from a library that is not below it
# then fails to compile ("No such file or directory").

# Gives `target` the include root that shows `folder` (a path from the project's root)
# under its own name, as a PUBLIC include directory: the target and everything that links
# it see the headers in that folder.
function(add_include_root target folder)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  set(link ${root}/${folder})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# A static library of one folder: add_layer_library(NAME FOLDER folder SOURCES ...
# [USES library...] [USES_INSIDE library...]). USES names the libraries below it whose
# headers its own headers include: whoever uses it sees them too. USES_INSIDE names those
# only its sources include: they are linked, but their headers stay hidden from the
# libraries above.
function(add_layer_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "SOURCES;USES;USES_INSIDE")
  add_library(${name} STATIC ${arg_SOURCES})
  add_include_root(${name} ${arg_FOLDER})
  if(arg_USES)
    target_link_libraries(${name} PUBLIC ${arg_USES})
  endif()
  if(arg_USES_INSIDE)
    target_link_libraries(${name} PRIVATE ${arg_USES_INSIDE})
  endif()
endfunction()
