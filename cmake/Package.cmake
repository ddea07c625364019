# cpack -G DEB (in the build tree): heatpilot_<version>_<arch>.deb, holding whatever the install rules
# of cmake/Install.cmake install, under /usr. Depends comes from the programs' shared libraries
# (dpkg-shlibdeps, Debian dpkg-dev). Included after them from the top-level CMakeLists.txt.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME heatpilot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "HeatPilot developers")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcomframe comes with the package; dpkg-shlibdeps finds it there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_LIBDIR})
# What no library names: xdg-open opens the guide (F1) and the exported workbooks, and Qt's own texts
# (dialog buttons, system messages) come in the user's language from Qt's translations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up and read out KM-3040 heating controllers")
# The summary is the first line of the package description; this text follows it.
set(CPACK_PACKAGE_DESCRIPTION [=[HeatPilot is the desktop program with which a service engineer sets up, watches and reads out
a КМ-3040 heating controller over a serial line: general data, the three loops' parameters,
curves and schedules, live values, manual control, and the archives with their export to
spreadsheet workbooks. With it come heatpilot-cli, for the same work from the shell, and
km3040-sim, a controller simulator.
.
HeatPilot — программа, с которой инженер сервисной службы настраивает регулятор
отопления КМ-3040 по последовательной линии, следит за его работой и считывает его
архивы: общие данные, параметры, графики и расписания трёх контуров, текущие значения,
ручное управление, экспорт архивов в книги электронных таблиц. В пакет входят также
heatpilot-cli для той же работы из командной строки и имитатор регулятора km3040-sim.]=])
include(CPack)
