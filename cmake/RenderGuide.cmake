# cmake -DCMARK=... -DMARKDOWN=... -DHTML=... -DTITLE=... -P RenderGuide.cmake: the Markdown as a whole
# HTML page in UTF-8 (cmark-gfm writes only the body; its table extension renders the tables), its
# pictures referred to as in the sources.
execute_process(COMMAND ${CMARK} --to html --unsafe --extension table --extension autolink ${MARKDOWN}
                OUTPUT_VARIABLE body RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmark could not render ${MARKDOWN}")
endif()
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
