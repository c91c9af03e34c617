# The spreadsheet templates are kept here as readable XML folders and zipped at build time
# into the Qt resource tree of the given library, where qv::Bundle finds them as
# ":/xlsx/Template.xlsx" and ":/ods/Template.ods". The writers rebuild each package entry by
# entry, so the order and compression chosen here do not matter.
function(qv_add_spreadsheet_templates target)
  set(outputs)
  foreach(template "Template.xlsx;xlsx" "Template.ods;ods")
    list(GET template 0 folder)
    list(GET template 1 extension)
    set(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${folder})
    file(GLOB_RECURSE entries CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${source}
         ${source}/*)
    set(inputs)
    foreach(entry IN LISTS entries)
      list(APPEND inputs ${source}/${entry})
    endforeach()
    set(output ${CMAKE_CURRENT_BINARY_DIR}/spreadsheet_templates/${folder})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/spreadsheet_templates
      COMMAND ${CMAKE_COMMAND} -E rm -f ${output}
      COMMAND ${CMAKE_COMMAND} -E tar cf ${output} --format=zip -- ${entries}
      WORKING_DIRECTORY ${source}
      DEPENDS ${inputs}
      COMMENT "Zipping the ${folder} template"
      VERBATIM)
    set_source_files_properties(${output} PROPERTIES QT_RESOURCE_ALIAS ${extension}/${folder})
    list(APPEND outputs ${output})
  endforeach()
  qt_add_resources(${target} spreadsheet_templates PREFIX / FILES ${outputs})
endfunction()
