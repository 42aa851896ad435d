# Shared build rules. Every subsystem has a portable part (no <windows.h>,
# built and tested natively) and a Windows part under win/ (built only when
# targeting Windows). Sources are picked up by folder so that adding a file
# needs no edit here.

if(MSVC)
  set(TM_WARNINGS /W4 /permissive- /utf-8)
else()
  set(TM_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference)
endif()
if(TALLOWMERE_WERROR)
  if(MSVC)
    list(APPEND TM_WARNINGS /WX)
  else()
    list(APPEND TM_WARNINGS -Werror)
  endif()
endif()

if(TALLOWMERE_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# libFuzzer build (clang): every library gets coverage instrumentation and
# the sanitizers; only the fuzz targets link the libFuzzer driver
# (tests/fuzz/CMakeLists.txt).
if(TALLOWMERE_FUZZ AND NOT WIN32)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  if(MINGW)
    # A clean Windows has no MinGW runtime DLLs: link everything in.
    add_link_options(-static -static-libgcc -static-libstdc++)
  endif()
endif()

# tm_subsystem(<name>)
#   tallowmere_<name>_core from src/<name>/*.cpp
#   tallowmere_<name>_win  from src/<name>/win/*.cpp (Windows only), on top of the core
# Headers are named from src ("capture/frame.h"), so src is every part's
# public include folder. What a part links beyond that (other subsystems, and
# the Windows libraries its own calls need) its CMakeLists.txt says with
# target_link_libraries: PUBLIC where its headers use the other part, else
# PRIVATE.
function(tm_subsystem name)
  file(GLOB core_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(tallowmere_${name}_core STATIC ${core_src})
  target_include_directories(tallowmere_${name}_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(tallowmere_${name}_core PRIVATE ${TM_WARNINGS})
  if(WIN32)
    file(GLOB win_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win/*.cpp)
    list(FILTER win_src EXCLUDE REGEX ".*/winmain\\.cpp$")
    add_library(tallowmere_${name}_win STATIC ${win_src})
    target_compile_options(tallowmere_${name}_win PRIVATE ${TM_WARNINGS})
    target_link_libraries(tallowmere_${name}_win PUBLIC tallowmere_${name}_core)
  endif()
endfunction()
