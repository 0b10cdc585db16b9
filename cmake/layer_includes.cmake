# Fails when a file of one layer includes a header of a layer above it (or of a sibling): the
# layer checks catch an upward call, this catches an upward use of a type or inline function.
# A layer is a folder; the tools' libraries are folders of tools/, layers of their own.
#   cmake -DSOURCE_DIR=<repository> -P cmake/layer_includes.cmake
cmake_minimum_required(VERSION 3.24)
set(allowed_files files)
set(allowed_console console)
set(allowed_bank bank console files)
set(allowed_record record bank console files)
set(allowed_drill drill record bank console files)
set(allowed_settings settings drill record bank console files)
set(allowed_games games drill record bank console files)
set(allowed_shell shell settings games drill record bank console files)
set(allowed_tools/source tools/source bank console files)
set(allowed_tools/pack tools/pack tools/source bank console files)
set(allowed_tools/interchange tools/interchange tools/source bank console files)
set(allowed_tools/results tools/results tools/source record bank console files)
set(allowed_tools tools tools/source tools/pack tools/interchange tools/results record bank console
    files)
set(upward_includes "")
foreach(layer files console bank record drill settings games shell tools/source tools/pack tools/interchange
              tools/results tools)
  file(GLOB layer_files ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(layer_file ${layer_files})
    file(STRINGS ${layer_file} include_lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
    foreach(include_line ${include_lines})
      # The folder of the included header: "tools/source" for "tools/source/bank_source.h".
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)/[^\"/]*\".*" "\\1" used
             "${include_line}")
      if(NOT used IN_LIST allowed_${layer})
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${layer_file})
        string(APPEND upward_includes "\n  ${shown}: ${include_line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(upward_includes)
  message(FATAL_ERROR "includes of a layer that is not below:${upward_includes}")
endif()
