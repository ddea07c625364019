# The engineer's manual docs/guide-ru.md as HTML (Debian cmark-gfm, for its tables) beside copies of its
# pictures in build/doc/, and installed from there into the documentation folder.
find_program(HEATPILOT_CMARK cmark-gfm REQUIRED)
set(guide_markdown ${CMAKE_SOURCE_DIR}/docs/guide-ru.md)
set(guide_build_dir ${CMAKE_BINARY_DIR}/doc)
file(GLOB guide_pictures CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/screenshots/*.png)
add_custom_command(
  OUTPUT ${HEATPILOT_BUILD_GUIDE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${guide_build_dir}/screenshots
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${guide_pictures} ${guide_build_dir}/screenshots/
  COMMAND ${CMAKE_COMMAND} -DCMARK=${HEATPILOT_CMARK} -DMARKDOWN=${guide_markdown}
          -DHTML=${HEATPILOT_BUILD_GUIDE} "-DTITLE=HeatPilot: руководство наладчика"
          -P ${CMAKE_SOURCE_DIR}/cmake/RenderGuide.cmake
  DEPENDS ${guide_markdown} ${guide_pictures} ${CMAKE_SOURCE_DIR}/cmake/RenderGuide.cmake
  COMMENT "Rendering the engineer's manual"
  VERBATIM)
add_custom_target(heatpilot_guide ALL DEPENDS ${HEATPILOT_BUILD_GUIDE})
