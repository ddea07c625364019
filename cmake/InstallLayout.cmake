# Where an install puts things, and what the programs must know of it before their targets are made.
# Linux: the GNU layout (bin/, lib/, share/). Windows: everything in the program's own folder, the
# manual in doc/.
if(WIN32)
  set(CMAKE_INSTALL_BINDIR . CACHE PATH "")
  set(CMAKE_INSTALL_LIBDIR . CACHE PATH "")
  set(CMAKE_INSTALL_DATADIR . CACHE PATH "")
endif()
include(GNUInstallDirs)
if(WIN32)
  set(HEATPILOT_DATA_DIR .)
  set(HEATPILOT_DOC_DIR doc)
else()
  set(HEATPILOT_DATA_DIR ${CMAKE_INSTALL_DATADIR}/heatpilot)
  set(HEATPILOT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/heatpilot)
endif()

# The installed programs find libcomframe in the install's library folder.
file(RELATIVE_PATH HEATPILOT_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set(HEATPILOT_INSTALL_RPATH "$ORIGIN/${HEATPILOT_BIN_TO_LIB}")

# An install leaves this marker in its data folder; a program that finds it beside itself (by this path,
# relative to its own folder) knows it is installed and keeps its settings in the user's folder.
file(RELATIVE_PATH HEATPILOT_INSTALL_MARKER /${CMAKE_INSTALL_BINDIR} /${HEATPILOT_DATA_DIR}/installed)

# The engineer's manual: rendered to HTML into the build tree, installed with its pictures into the
# documentation folder. The program opens the installed copy (found relative to its own folder), else
# the build tree's, else the Markdown of the sources.
file(RELATIVE_PATH HEATPILOT_INSTALLED_GUIDE /${CMAKE_INSTALL_BINDIR} /${HEATPILOT_DOC_DIR}/guide-ru.html)
set(HEATPILOT_BUILD_GUIDE ${CMAKE_BINARY_DIR}/doc/guide-ru.html)
set(HEATPILOT_SOURCE_GUIDE ${CMAKE_SOURCE_DIR}/docs/guide-ru.md)
