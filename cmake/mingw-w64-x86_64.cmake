# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads) against the Qt that
# scripts/windows-qt.sh builds into the cache:
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The same file builds that Qt itself, before the Qt exists; then only the compilers matter.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(KVR7_MINGW_TRIPLE x86_64-w64-mingw32)
# The -posix compilers: std::thread, std::mutex and Qt's threads need the winpthreads model; the -win32
# variant lacks them.
set(CMAKE_C_COMPILER ${KVR7_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVR7_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KVR7_MINGW_TRIPLE}-windres)

# Where the Windows Qt lives: the cache's default, KVR7_WINDOWS_CACHE, or -DKVR7_WINDOWS_QT=DIR given once.
if(NOT KVR7_WINDOWS_QT)
  if(DEFINED ENV{KVR7_WINDOWS_QT})
    set(KVR7_WINDOWS_QT "$ENV{KVR7_WINDOWS_QT}")
  elseif(DEFINED ENV{KVR7_WINDOWS_CACHE})
    set(KVR7_WINDOWS_QT "$ENV{KVR7_WINDOWS_CACHE}/qt-6.4.2-mingw64")
  else()
    set(KVR7_WINDOWS_QT "/var/cache/kvr7-windows/qt-6.4.2-mingw64")
  endif()
endif()
set(KVR7_WINDOWS_QT "${KVR7_WINDOWS_QT}" CACHE PATH "Prefix of the Qt built for Windows")
# try_compile projects read the toolchain again without the cache: hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KVR7_WINDOWS_QT)

# Headers, libraries and CMake packages come from the MinGW sysroot and the Windows Qt only, never from
# the Linux system; programs (moc, rcc, uic, ninja) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${KVR7_MINGW_TRIPLE} "${KVR7_WINDOWS_QT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH "${KVR7_WINDOWS_QT}")

# moc, rcc, uic and the CMake parts of Qt that run on the build machine come from Debian's own Qt of the
# same version; Debian keeps their CMake packages under the multiarch folder, not under lib/cmake.
set(QT_HOST_PATH /usr CACHE PATH "Prefix of the build machine's Qt")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "CMake packages of the build machine's Qt")

# add_test() of a program built here runs it through Wine with the Qt and MinGW DLLs on its path.
get_filename_component(KVR7_REPO_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(EXISTS "${KVR7_REPO_ROOT}/scripts/windows/wine-run.sh")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${KVR7_REPO_ROOT}/scripts/windows/wine-run.sh")
endif()

# Boost's header-only libraries (Boost.Math) are the same for every target: the build machine's headers
# serve, through a folder that holds nothing but them, so no other Linux header reaches the include path.
if(EXISTS /usr/include/boost/version.hpp)
  set(KVR7_BOOST_HEADERS "${CMAKE_BINARY_DIR}/mingw-boost-headers")
  if(NOT EXISTS "${KVR7_BOOST_HEADERS}/boost")
    file(MAKE_DIRECTORY "${KVR7_BOOST_HEADERS}")
    file(CREATE_LINK /usr/include/boost "${KVR7_BOOST_HEADERS}/boost" SYMBOLIC)
  endif()
  set(Boost_INCLUDE_DIR "${KVR7_BOOST_HEADERS}" CACHE PATH "Boost's headers for the Windows build")
  set(Boost_NO_BOOST_CMAKE ON)
endif()
