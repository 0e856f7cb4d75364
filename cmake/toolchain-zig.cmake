# Cross build for Linux against an older glibc with zig's C/C++ front end (clang, with
# libc++, libc++abi and libunwind linked in statically), as scripts/fetch-zig unpacks it:
# the program runs on every glibc from the one targeted on, and needs no C++ runtime of
# the system's.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-zig.cmake -DZIG_DIR=FOLDER \
#         -DZIG_TARGET=x86_64-linux-gnu.2.28 ...         (or aarch64-linux-gnu.2.28)
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${ZIG_TARGET}")
# The compiler checks configure projects of their own, which see only these.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZIG_DIR ZIG_TARGET)

set(CMAKE_C_COMPILER ${ZIG_DIR}/zig cc -target ${ZIG_TARGET})
set(CMAKE_CXX_COMPILER ${ZIG_DIR}/zig c++ -target ${ZIG_TARGET})
set(CMAKE_AR ${ZIG_DIR}/zig-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZIG_DIR}/zig-ranlib CACHE FILEPATH "")
# zig turns on UBSan's trapping checks unless told otherwise; the release is built as the
# tests' build is, without them.
set(CMAKE_C_FLAGS_INIT -fno-sanitize=undefined)
set(CMAKE_CXX_FLAGS_INIT -fno-sanitize=undefined)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
