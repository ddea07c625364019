# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which std::thread
# and Qt need). Used by scripts/windows.sh for Qt, the libraries and HeatPilot itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(HEATPILOT_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HEATPILOT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HEATPILOT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HEATPILOT_MINGW_TRIPLET}-windres)

# Libraries and packages come from the mingw sysroot and the prefix the Windows libraries were built
# into (CMAKE_PREFIX_PATH); programs (moc, uic, rcc) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${HEATPILOT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(HEATPILOT_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${HEATPILOT_WINDOWS_PREFIX})
endif()
