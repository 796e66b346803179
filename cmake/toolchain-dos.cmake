# DOS: GIFLS.COM, built by clang for the 386 in 16-bit real mode and linked by lld
# into a flat .COM image. The headers are the host's 32-bit C and C++ ones
# (Debian: g++-multilib); the little of the C library the program calls is its
# own (os/libc16/, over the handles that os/dos/ writes).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(GIFLS_DOS ON)
set(CMAKE_CXX_COMPILER clang++)
# Nothing links without the program's own run-time.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# The first three arguments of a call go in registers (-mregparm=3), and the
# program is optimised whole at its link (-flto), its layers' small calls made
# inline: a file's line takes fewer instructions, and the program less room.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables \
-fno-unwind-tables -fno-threadsafe-statics -fno-stack-protector -fno-pic -fno-pie \
-ffunction-sections -fdata-sections -mregparm=3 -flto")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -fuse-ld=lld -flto -Wl,--gc-sections")
