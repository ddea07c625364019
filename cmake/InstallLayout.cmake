# Where an install puts things (GNU layout: bin/, lib/, share/), and what the programs must know of it
# before their targets are made.
include(GNUInstallDirs)

# The installed programs find libcomframe in the install's library folder.
file(RELATIVE_PATH HEATPILOT_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set(HEATPILOT_INSTALL_RPATH "$ORIGIN/${HEATPILOT_BIN_TO_LIB}")

# An install leaves this marker in its data folder; a program that finds it beside itself (by this path,
# relative to its own folder) knows it is installed and keeps its settings in the user's folder.
set(HEATPILOT_DATA_DIR ${CMAKE_INSTALL_DATADIR}/heatpilot)
file(RELATIVE_PATH HEATPILOT_INSTALL_MARKER /${CMAKE_INSTALL_BINDIR} /${HEATPILOT_DATA_DIR}/installed)

# The engineer's manual: rendered to HTML into the build tree, installed with its pictures into the
# documentation folder. The program opens the installed copy (found relative to its own folder), else
# the build tree's, else the Markdown of the sources.
set(HEATPILOT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/heatpilot)
file(RELATIVE_PATH HEATPILOT_INSTALLED_GUIDE /${CMAKE_INSTALL_BINDIR} /${HEATPILOT_DOC_DIR}/guide-ru.html)
set(HEATPILOT_BUILD_GUIDE ${CMAKE_BINARY_DIR}/doc/guide-ru.html)
set(HEATPILOT_SOURCE_GUIDE ${CMAKE_SOURCE_DIR}/docs/guide-ru.md)
