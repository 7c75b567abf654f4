# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build of the core (platform/, wave/, capture/ and their tests) with Debian's
# mingw-w64 cross compiler, its POSIX-threads flavour (std::thread and std::mutex need it):
#
#   scripts/build-windows.sh build/windows
#
# Programs are linked statically against the compiler's runtime, so that they run without a DLL
# path. The tests run under wine through the emulator below (tests/rigs/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Its prefix lives in the build tree's rig folder (tests/CMakeLists.txt).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/rigs/wine-run.sh
                                  ${CMAKE_BINARY_DIR}/rigs/wine)
