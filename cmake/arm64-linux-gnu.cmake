# cmake/arm64-linux-gnu.cmake - cross build for 64-bit ARM (a Raspberry Pi
# 3, 4 or 5 on a 64-bit system) with Debian's cross toolchain
# (crossbuild-essential-arm64) and the multiarch :arm64 libraries; the
# programs it builds (the tests too) run here under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
find_program(CORV_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(CORV_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORV_QEMU_AARCH64})
endif()
# pkg-config finds the :arm64 libraries' .pc files, not this machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
