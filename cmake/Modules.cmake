# One static library per subsystem directory, made of every source file in it
# (a directory gains modules by adding files; nobody edits a list).  With no
# source yet the library is an interface target that only carries include paths.
function(add_module_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  foreach(skip IN LISTS MODULE_EXCLUDE)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${dir}/${skip})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} INTERFACE)
  endif()
  module_scope(scope ${name})
  target_include_directories(${name} ${scope}
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/include/kro
    ${PROJECT_SOURCE_DIR}/${dir})
endfunction()

# PUBLIC for a real library, INTERFACE for one without sources yet.
function(module_scope out target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(${out} INTERFACE PARENT_SCOPE)
  else()
    set(${out} PUBLIC PARENT_SCOPE)
  endif()
endfunction()
