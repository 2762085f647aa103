# 32-bit x86 Linux with the host's compiler (-m32); the programs run natively. Debian's
# 32-bit libraries (lib32stdc++-12-dev, libc6-dev-i386) come without the kernel's asm/
# headers, which are shared with x86-64.
set(CMAKE_C_FLAGS_INIT "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_CXX_FLAGS_INIT "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
