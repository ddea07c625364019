# cmake --install BUILD --prefix PREFIX: the programs, libcomframe, the launcher, the icon and the manual. Included
# at the end of the top-level CMakeLists.txt, when every target exists. Tests, benchmarks and static
# libraries stay in the build tree.
set(heatpilot_programs HeatPilot)
foreach(program heatpilot-cli km3040-sim)
  if(TARGET ${program})
    list(APPEND heatpilot_programs ${program})
  endif()
endforeach()
set_target_properties(${heatpilot_programs} PROPERTIES INSTALL_RPATH "${HEATPILOT_INSTALL_RPATH}")

install(TARGETS ${heatpilot_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS comframe LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT WIN32)
  set(heatpilot_data ${CMAKE_SOURCE_DIR}/app/data)
  install(FILES ${heatpilot_data}/heatpilot.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${heatpilot_data}/heatpilot.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${heatpilot_data}/png/heatpilot-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME heatpilot.png)
  endforeach()
endif()

# The engineer's manual (cmake/Guide.cmake) with its pictures; "Помощь" -> "Руководство" opens it.
install(FILES ${HEATPILOT_BUILD_GUIDE} DESTINATION ${HEATPILOT_DOC_DIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/doc/screenshots DESTINATION ${HEATPILOT_DOC_DIR})

if(NOT WIN32)
  # The site agent's service, not enabled, and its example site file, scrape job and alert rules.
  install(FILES ${heatpilot_data}/heatpilot-agent.service DESTINATION lib/systemd/system)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/agent/site.ini ${CMAKE_SOURCE_DIR}/docs/agent/prometheus.yml
                ${CMAKE_SOURCE_DIR}/docs/agent/heatpilot-alerts.yml ${CMAKE_SOURCE_DIR}/docs/agent/heatpilot-alerts-test.yml
                ${CMAKE_SOURCE_DIR}/docs/agent/vmagent.yml ${CMAKE_SOURCE_DIR}/docs/agent/heatpilot-vmagent.service
          DESTINATION ${HEATPILOT_DOC_DIR}/agent)
endif()

# The marker that tells the installed programs they are installed (see cmake/InstallLayout.cmake). On
# Windows the same folder is also unpacked from a zip and run from there, keeping its settings beside
# the program: there the installer (scripts/windows-installer.nsi) writes the marker.
if(NOT WIN32)
  file(WRITE ${CMAKE_BINARY_DIR}/installed
       "HeatPilot is installed here: each user's settings file is in the user's configuration folder.\n")
  install(FILES ${CMAKE_BINARY_DIR}/installed DESTINATION ${HEATPILOT_DATA_DIR})
endif()
