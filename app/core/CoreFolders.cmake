# The core's folders are its layers. Each is one static library with its own folder as include
# directory, linked only to the folders it may include, so a header of a folder above is not found.
# A folder's sources may still reach a folder it does not name through one it does; the check below
# refuses such an include by its header's folder, when the build is configured.

# heatpilot_core_folder(NAME [MAY_INCLUDE folder...] SOURCES file...)
# Makes the library heatpilot_<NAME> from the folder's sources and records which folders it may include.
function(heatpilot_core_folder name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "MAY_INCLUDE;SOURCES")
  add_library(heatpilot_${name} STATIC ${arg_SOURCES})
  set_target_properties(heatpilot_${name} PROPERTIES AUTOMOC ON)
  target_include_directories(heatpilot_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(lower IN LISTS arg_MAY_INCLUDE)
    target_link_libraries(heatpilot_${name} PUBLIC heatpilot_${lower})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY HEATPILOT_CORE_FOLDERS ${name})
  set_property(GLOBAL PROPERTY HEATPILOT_CORE_${name}_MAY_INCLUDE "${arg_MAY_INCLUDE}")
  set_property(GLOBAL PROPERTY HEATPILOT_CORE_${name}_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  list(TRANSFORM arg_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  set_property(GLOBAL PROPERTY HEATPILOT_CORE_${name}_SOURCES "${arg_SOURCES}")
endfunction()

# A header the build generates into a folder (its name as included, the folder it belongs to).
function(heatpilot_core_generated_header name folder)
  set_property(GLOBAL APPEND PROPERTY HEATPILOT_CORE_${folder}_GENERATED ${name})
endfunction()

# Stops the configuring at the first source that includes ("X.h") a header of a folder it may not
# include: the file, the include and the folders it may include are named. Includes of headers of no
# core folder (Qt, the protocol, the C library) are not this rule's business.
function(heatpilot_refuse_climbing_includes)
  get_property(folders GLOBAL PROPERTY HEATPILOT_CORE_FOLDERS)
  foreach(folder IN LISTS folders)
    get_property(sources GLOBAL PROPERTY HEATPILOT_CORE_${folder}_SOURCES)
    get_property(generated GLOBAL PROPERTY HEATPILOT_CORE_${folder}_GENERATED)
    set(headers ${generated})
    foreach(source IN LISTS sources)
      get_filename_component(file_name "${source}" NAME)
      if(file_name MATCHES "\\.h$")
        list(APPEND headers "${file_name}")
      endif()
    endforeach()
    foreach(header IN LISTS headers)
      set(owner_of_${header} ${folder})
    endforeach()
  endforeach()

  foreach(folder IN LISTS folders)
    get_property(sources GLOBAL PROPERTY HEATPILOT_CORE_${folder}_SOURCES)
    get_property(allowed GLOBAL PROPERTY HEATPILOT_CORE_${folder}_MAY_INCLUDE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" include_lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
      foreach(line IN LISTS include_lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
        get_filename_component(included_name "${included}" NAME)
        set(owner "${owner_of_${included_name}}")
        if(owner STREQUAL "" OR owner STREQUAL folder OR owner IN_LIST allowed)
          continue()
        endif()
        file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${source}")
        if(allowed)
          list(JOIN allowed ", " allowed_text)
        else()
          set(allowed_text "none")
        endif()
        message(FATAL_ERROR "${shown} includes \"${included}\" of ${owner}/; "
                            "${folder}/ may include only: ${allowed_text}")
      endforeach()
    endforeach()
  endforeach()
endfunction()
