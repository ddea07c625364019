# cmake -DCMARK=... -DMARKDOWN=... -DHTML=... -DTITLE=... -P RenderGuide.cmake: the Markdown as a whole
# HTML page in UTF-8 (cmark-gfm writes only the body; its table extension renders the tables), its
# pictures referred to as in the sources.
cmake_minimum_required(VERSION 3.25) # the policies of the project, for this script run on its own
execute_process(COMMAND ${CMARK} --to html --unsafe --extension table --extension autolink ${MARKDOWN}
                OUTPUT_VARIABLE body RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmark could not render ${MARKDOWN}")
endif()

# Each heading gets the anchor GitHub gives it, so that the guide's in-page links land in this page as
# they do on GitHub: the heading's text without markup, in lower case, without punctuation, blanks as
# hyphens; a repeated anchor gets "-1", "-2"... CMake lowers only ASCII letters: the Cyrillic pairs are
# listed. Semicolons stand in as a marker while the text is cut, as CMake reads them as list separators.
set(cyrillic_upper А Б В Г Д Е Ё Ж З И Й К Л М Н О П Р С Т У Ф Х Ц Ч Ш Щ Ъ Ы Ь Э Ю Я)
set(cyrillic_lower а б в г д е ё ж з и й к л м н о п р с т у ф х ц ч ш щ ъ ы ь э ю я)
set(semicolon "<SEMICOLON>")

function(heading_anchor text out)
  string(REGEX REPLACE "<[^>]*>" "" slug "${text}")
  string(REGEX REPLACE "&[#a-zA-Z0-9]+${semicolon}" "" slug "${slug}")
  string(REPLACE "${semicolon}" "" slug "${slug}")
  string(TOLOWER "${slug}" slug)
  foreach(upper lower IN ZIP_LISTS cyrillic_upper cyrillic_lower)
    string(REPLACE "${upper}" "${lower}" slug "${slug}")
  endforeach()
  string(REGEX REPLACE "[!-,./:-@[-^`{-~]" "" slug "${slug}")
  foreach(mark « » — – … “ ” „ ‘ ’ № °)
    string(REPLACE "${mark}" "" slug "${slug}")
  endforeach()
  string(REPLACE " " "-" slug "${slug}")
  set(${out} "${slug}" PARENT_SCOPE)
endfunction()

string(REPLACE ";" "${semicolon}" rest "${body}")
set(body "")
set(anchors "")
while(TRUE)
  string(REGEX MATCH "<h([1-6])>([^\n]*)</h[1-6]>" heading "${rest}")
  if(heading STREQUAL "")
    break()
  endif()
  set(level ${CMAKE_MATCH_1})
  set(inner "${CMAKE_MATCH_2}")
  string(FIND "${rest}" "${heading}" at)
  string(LENGTH "${heading}" length)
  string(SUBSTRING "${rest}" 0 ${at} before)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${rest}" ${after} -1 rest)
  heading_anchor("${inner}" anchor)
  set(unique "${anchor}")
  set(repeat 0)
  while(unique IN_LIST anchors)
    math(EXPR repeat "${repeat} + 1")
    set(unique "${anchor}-${repeat}")
  endwhile()
  list(APPEND anchors "${unique}")
  string(APPEND body "${before}<h${level} id=\"${unique}\">${inner}</h${level}>")
endwhile()
string(APPEND body "${rest}")
string(REPLACE "${semicolon}" ";" body "${body}")

file(WRITE ${HTML}.tmp "<!DOCTYPE html>
<html lang=\"ru\">
<head>
<meta charset=\"utf-8\">
<title>${TITLE}</title>
<style>
body { font-family: sans-serif; max-width: 60em; margin: 1em auto; padding: 0 1em; line-height: 1.4; }
table { border-collapse: collapse; } td, th { border: 1px solid #999; padding: 0.2em 0.5em; vertical-align: top; }
img { max-width: 100%; border: 1px solid #ccc; }
blockquote { border-left: 4px solid #c60; margin-left: 0; padding-left: 1em; background: #fff6ee; }
code, pre { background: #f2f2f2; }
</style>
</head>
<body>
${body}</body>
</html>
")
file(RENAME ${HTML}.tmp ${HTML})
