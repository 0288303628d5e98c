# Cross build for 64-bit ARM Linux with Debian's cross compiler and the
# arm64 development packages installed through multiarch
# (dpkg --add-architecture arm64; apt-get install libfoo-dev:arm64).
# Binaries run on x86_64 through qemu-user; ctest uses the emulator too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TK_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TK_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TK_CROSS_TRIPLE})

# Multiarch keeps the arm64 libraries and packages beside the host's under
# /usr (lib/aarch64-linux-gnu), so the search root stays /: the library
# architecture above keeps the host's x86_64 copies out of every search.

# pkg-config must see the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TK_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

find_program(TK_QEMU_AARCH64 qemu-aarch64)
if(TK_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TK_QEMU_AARCH64} -L /usr/${TK_CROSS_TRIPLE})
endif()
