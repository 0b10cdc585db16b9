# The browser edition (emcmake cmake): the program logic unchanged, the layer libraries on the
# browser console backend (console/web_console.cpp) in place of the terminal and SDL2 one, the
# packed bank built in, and the page (web/index.html and console/web/*.js) beside brindlefax.js
# and brindlefax.wasm.
# scripts/web-build drives it; BRINDLEFAX_WEB_BANK_DIR is the packed bank to build in.

set(BRINDLEFAX_WEB_ACCESS_CODE "PELICAN" CACHE STRING
    "The access code of the page's teacher controls")
set(BRINDLEFAX_WEB_BANK_DIR "" CACHE PATH "A packed question bank to build into the page")
set(BRINDLEFAX_WEB_FONTS
    /usr/share/consolefonts/FullGreek-VGA16.psf.gz /usr/share/consolefonts/Uni2-VGA16.psf.gz
    CACHE STRING "8x16 console fonts the code page 437 glyphs are taken from, in order")
if(NOT IS_DIRECTORY "${BRINDLEFAX_WEB_BANK_DIR}")
  message(FATAL_ERROR "BRINDLEFAX_WEB_BANK_DIR must name a packed bank (scripts/web-build packs one)")
endif()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
option(BRINDLEFAX_WERROR "Treat compiler warnings as errors" OFF)
set(BRINDLEFAX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(BRINDLEFAX_WERROR)
  list(APPEND BRINDLEFAX_WARNINGS -Werror)
endif()
# The bank tool's packing code, linked in for a teacher's source folder, reports with exceptions.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# The same layer libraries as the terminal program, on the browser's console backend.
set(BRINDLEFAX_CONSOLE_BACKEND brindlefax_console_web CACHE STRING
    "The console backend target that implements console/terminal.h" FORCE)
include_directories(${CMAKE_SOURCE_DIR})
foreach(layer files console bank record drill settings games shell)
  add_subdirectory(${CMAKE_SOURCE_DIR}/${layer} ${CMAKE_BINARY_DIR}/${layer})
endforeach()
add_library(brindlefax_web_bank_writer STATIC ${CMAKE_SOURCE_DIR}/tools/pack/bank_writer.cpp
            ${CMAKE_SOURCE_DIR}/tools/source/bank_source.cpp ${CMAKE_SOURCE_DIR}/tools/pack/source_folder.cpp)
target_compile_options(brindlefax_web_bank_writer PRIVATE ${BRINDLEFAX_WARNINGS})
target_link_libraries(brindlefax_web_bank_writer PUBLIC brindlefax_bank brindlefax_files)

set(WEB_LIBRARY ${CMAKE_SOURCE_DIR}/console/web/console_library.js)
set(WEB_REPORT_LIBRARY ${CMAKE_SOURCE_DIR}/web/report_library.js)
add_executable(brindlefax ${CMAKE_SOURCE_DIR}/web/main.cpp)
target_compile_options(brindlefax PRIVATE ${BRINDLEFAX_WARNINGS})
target_compile_definitions(brindlefax PRIVATE
  BRINDLEFAX_WEB_ACCESS_CODE="${BRINDLEFAX_WEB_ACCESS_CODE}")
target_link_libraries(brindlefax PRIVATE brindlefax_shell brindlefax_web_bank_writer)
target_link_options(brindlefax PRIVATE
  # A wait can come deep in a game (a sound cue inside a verdict): room for the saved stack.
  -sASYNCIFY -sASYNCIFY_IMPORTS=[brindlefax_web_wait] -sASYNCIFY_STACK_SIZE=65536
  -sMODULARIZE -sEXPORT_NAME=createBrindlefax -sEXIT_RUNTIME=1 -sINVOKE_RUN=1
  -sALLOW_MEMORY_GROWTH -sENVIRONMENT=web
  -sEXPORTED_RUNTIME_METHODS=[FS,UTF8ToString]
  # SHELL: each library keeps its own --js-library (CMake would fold repeated options into one).
  "SHELL:--js-library ${WEB_LIBRARY}" "SHELL:--js-library ${WEB_REPORT_LIBRARY}"
  --embed-file ${BRINDLEFAX_WEB_BANK_DIR}@/bank)
# Relinked when the page's calls or the built-in bank change.
set(BRINDLEFAX_WEB_LINK_DEPENDS ${WEB_LIBRARY} ${WEB_REPORT_LIBRARY})
foreach(bank_file QIBCODER QIB.hfT QIB.hfE QIB.hfM QIB.hfH)
  list(APPEND BRINDLEFAX_WEB_LINK_DEPENDS ${BRINDLEFAX_WEB_BANK_DIR}/${bank_file})
endforeach()
# The subject and exercises files, when the bank has them, go in with the rest of the folder.
foreach(bank_file QIBSUBJECT QIBEXERCISES)
  if(EXISTS ${BRINDLEFAX_WEB_BANK_DIR}/${bank_file})
    list(APPEND BRINDLEFAX_WEB_LINK_DEPENDS ${BRINDLEFAX_WEB_BANK_DIR}/${bank_file})
  endif()
endforeach()
set_target_properties(brindlefax PROPERTIES LINK_DEPENDS "${BRINDLEFAX_WEB_LINK_DEPENDS}")

# The page: its shell and scripts, and the font converted from the console fonts.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/font.js
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/console/web/cp437_font.py
          ${CMAKE_BINARY_DIR}/font.js ${BRINDLEFAX_WEB_FONTS}
  DEPENDS ${CMAKE_SOURCE_DIR}/console/web/cp437_font.py ${BRINDLEFAX_WEB_FONTS}
  COMMENT "Converting the console font to code page 437 glyphs"
  VERBATIM)
set(BRINDLEFAX_PAGE_FILES ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/page.js
    ${CMAKE_SOURCE_DIR}/web/screen_text.js ${CMAKE_SOURCE_DIR}/web/touch.js
    ${CMAKE_SOURCE_DIR}/web/scorm.js ${CMAKE_SOURCE_DIR}/web/manifest.webmanifest
    ${CMAKE_SOURCE_DIR}/console/web/web_console.js)
set(BRINDLEFAX_PAGE_OUTPUTS)
foreach(page_file ${BRINDLEFAX_PAGE_FILES})
  get_filename_component(page_name ${page_file} NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page_name}
    COMMAND ${CMAKE_COMMAND} -E copy ${page_file} ${CMAKE_BINARY_DIR}/${page_name}
    DEPENDS ${page_file} VERBATIM)
  list(APPEND BRINDLEFAX_PAGE_OUTPUTS ${CMAKE_BINARY_DIR}/${page_name})
endforeach()
add_custom_target(brindlefax_page ALL DEPENDS ${CMAKE_BINARY_DIR}/font.js ${BRINDLEFAX_PAGE_OUTPUTS})
