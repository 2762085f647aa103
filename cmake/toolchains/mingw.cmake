# Windows with MinGW-w64 for the triplet the including file names (POSIX threads, for
# std::mutex); programs run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TON_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TON_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TON_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TON_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Self-contained programs, so wine needs no MinGW runtime DLLs on its path.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
