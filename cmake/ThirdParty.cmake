# Dear ImGui and rcheevos are compiled into the program from their sources.
# An installed system package is preferred where one is found; otherwise the
# sources unpacked by tools/install_deps.sh under ZORVANE_DEPS_PREFIX are used.

# --- Dear ImGui (with the SDL3 and OpenGL3 back ends) ---
set(ZORVANE_IMGUI_DIR "" CACHE PATH "Dear ImGui source folder")
if(NOT ZORVANE_IMGUI_DIR)
  foreach(cand "/usr/share/imgui" "/usr/src/imgui" "${ZORVANE_DEPS_PREFIX}/src/imgui")
    if(EXISTS "${cand}/imgui.cpp" AND EXISTS "${cand}/backends/imgui_impl_sdl3.cpp")
      file(STRINGS "${cand}/imgui.h" _imv REGEX "#define IMGUI_VERSION_NUM")
      string(REGEX MATCH "[0-9]+" _imv "${_imv}")
      if(_imv GREATER_EQUAL 19100)
        set(ZORVANE_IMGUI_DIR "${cand}")
        break()
      endif()
    endif()
  endforeach()
endif()
if(NOT ZORVANE_IMGUI_DIR)
  message(FATAL_ERROR "Dear ImGui 1.91+ with its SDL3 back end not found: run tools/install_deps.sh")
endif()
set(ZORVANE_IMGUI_SOURCES
  ${ZORVANE_IMGUI_DIR}/imgui.cpp ${ZORVANE_IMGUI_DIR}/imgui_draw.cpp
  ${ZORVANE_IMGUI_DIR}/imgui_tables.cpp ${ZORVANE_IMGUI_DIR}/imgui_widgets.cpp
  ${ZORVANE_IMGUI_DIR}/imgui_demo.cpp
  ${ZORVANE_IMGUI_DIR}/backends/imgui_impl_sdl3.cpp
  ${ZORVANE_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
# The launcher draws emoji as glyphs at private code points above U+FFFF,
# so characters are 32 bits wide.
function(zorvane_imgui_library name)
  add_library(${name} STATIC ${ZORVANE_IMGUI_SOURCES})
  target_include_directories(${name} SYSTEM PUBLIC ${ZORVANE_IMGUI_DIR} ${ZORVANE_IMGUI_DIR}/backends)
  target_link_libraries(${name} PUBLIC SDL3::SDL3 OpenGL::GL)
  target_compile_definitions(${name} PUBLIC IMGUI_USE_WCHAR32)
  target_compile_options(${name} PRIVATE -w)
endfunction()
zorvane_imgui_library(zorvane_imgui)
# Tests build a second copy with the item hooks switched on: they record each
# item's label, rectangle and state so that tests find controls by label.
zorvane_imgui_library(zorvane_imgui_hooks)
target_compile_definitions(zorvane_imgui_hooks PUBLIC IMGUI_ENABLE_TEST_ENGINE)

# --- rcheevos ---
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(RCHEEVOS QUIET IMPORTED_TARGET rcheevos)
endif()
if(RCHEEVOS_FOUND)
  add_library(zorvane_rcheevos INTERFACE)
  target_link_libraries(zorvane_rcheevos INTERFACE PkgConfig::RCHEEVOS)
else()
  set(ZORVANE_RCHEEVOS_DIR "${ZORVANE_DEPS_PREFIX}/src/rcheevos" CACHE PATH "rcheevos source folder")
  if(NOT EXISTS "${ZORVANE_RCHEEVOS_DIR}/include/rc_client.h")
    message(FATAL_ERROR "rcheevos with rc_client not found: run tools/install_deps.sh")
  endif()
  file(GLOB_RECURSE _rc_srcs "${ZORVANE_RCHEEVOS_DIR}/src/*.c")
  list(FILTER _rc_srcs EXCLUDE REGEX "rc_libretro\\.c$|rc_client_raintegration\\.c$")
  add_library(zorvane_rcheevos STATIC ${_rc_srcs})
  target_include_directories(zorvane_rcheevos SYSTEM PUBLIC "${ZORVANE_RCHEEVOS_DIR}/include")
  target_compile_definitions(zorvane_rcheevos PUBLIC RC_DISABLE_LUA)
  target_compile_options(zorvane_rcheevos PRIVATE -w)
endif()

