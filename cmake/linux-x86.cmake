# Cross-compiles for 32-bit x86 Linux with Debian's i686 compiler, and runs the programs with
# qemu's user-mode emulator: the 32-bit arithmetic of the shipped code runs in the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Every program linked statically: none can pick up the host's 32-bit C library from /lib32,
# whose threads never run under the emulator.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The loader and libraries, were a program linked dynamically, come from the cross root all the same.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-i386-static -L /usr/i686-linux-gnu -E LD_LIBRARY_PATH=/usr/i686-linux-gnu/lib)
