# zorvane_library(NAME [DEPS lib...] [PRIVATE_DEPS lib...])
# One library per source folder; its sources are every .cpp/.c in the folder,
# so adding a file needs no edit here.
function(zorvane_library name)
  cmake_parse_arguments(ZL "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ZL_DEPS} PRIVATE ${ZL_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ZL_DEPS})
  endif()
endfunction()

# zorvane_test(NAME SOURCES src... LIBS lib...)
# A GoogleTest executable whose cases are registered with CTest one by one.
include(GoogleTest)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
function(zorvane_test name)
  cmake_parse_arguments(ZT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ZT_SOURCES})
  target_link_libraries(${name} PRIVATE ${ZT_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ZORVANE_TEST_ROM_DIR="${CMAKE_BINARY_DIR}/tests/roms"
    ZORVANE_SHARED_TESTROMS="${ZORVANE_SHARED_TESTROMS}"
    ZORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# zorvane_test_rom(NAME SOURCES file.s... CONFIG file.cfg)
# Assembles one of the project's own test ROMs with ca65/ld65 into
# ${CMAKE_BINARY_DIR}/tests/roms/NAME.sfc, then writes the internal-header
# checksum (tools/snes_rom_checksum). Sources and CONFIG are relative to the
# folder of the calling .cmake file (tests/roms); tests/roms/lib is on the
# include path. A map file NAME.map lands beside the image.
# Target: rom_NAME, part of test_roms. Optional: BIN_DIR, a folder of
# generated files the sources .incbin, and DEPENDS, the files or targets
# that make them.
find_program(CA65 ca65)
find_program(LD65 ld65)
if(NOT TARGET test_roms)
  add_custom_target(test_roms ALL)
endif()
function(zorvane_test_rom name)
  cmake_parse_arguments(ZR "" "CONFIG;BIN_DIR" "SOURCES;DEPENDS" ${ARGN})
  set(bininc)
  if(ZR_BIN_DIR)
    set(bininc --bin-include-dir "${ZR_BIN_DIR}")
  endif()
  if(NOT CA65 OR NOT LD65)
    message(FATAL_ERROR "ca65/ld65 (Debian package cc65) are needed to assemble the test ROMs")
  endif()
  set(outdir "${CMAKE_BINARY_DIR}/tests/roms")
  set(objdir "${CMAKE_CURRENT_BINARY_DIR}/rom_${name}")
  set(objs)
  foreach(src ${ZR_SOURCES})
    string(REGEX REPLACE "[/.]" "_" base "${src}")
    set(obj "${objdir}/${base}.o")
    add_custom_command(OUTPUT "${obj}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${objdir}"
      COMMAND ${CA65} --cpu 65816 -I "${CMAKE_CURRENT_SOURCE_DIR}" -I "${CMAKE_SOURCE_DIR}/tests/roms/lib" ${bininc}
              --create-dep "${obj}.d" -o "${obj}" "${CMAKE_CURRENT_SOURCE_DIR}/${src}"
      DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${src}" ${ZR_DEPENDS}
      DEPFILE "${obj}.d"
      COMMENT "ca65 ${src}")
    list(APPEND objs "${obj}")
  endforeach()
  add_custom_command(OUTPUT "${outdir}/${name}.sfc"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${outdir}"
    COMMAND ${LD65} -C "${CMAKE_CURRENT_SOURCE_DIR}/${ZR_CONFIG}" -m "${outdir}/${name}.map"
            -o "${outdir}/${name}.sfc" ${objs}
    COMMAND $<TARGET_FILE:snes_rom_checksum> "${outdir}/${name}.sfc"
    DEPENDS ${objs} "${CMAKE_CURRENT_SOURCE_DIR}/${ZR_CONFIG}" snes_rom_checksum
    COMMENT "ld65 ${name}.sfc")
  add_custom_target(rom_${name} DEPENDS "${outdir}/${name}.sfc")
  add_dependencies(test_roms rom_${name})
endfunction()

# zorvane_pinned_program(NAME ROM_TARGET ROM_FILE)
# A copy of the program whose two descriptor digests are those of a test
# ROM, so its mod runtime starts on that ROM (the release program keeps
# them empty).
function(zorvane_pinned_program name rom_target rom_file)
  set(hdr "${CMAKE_CURRENT_BINARY_DIR}/${name}_digests.h")
  add_custom_command(OUTPUT "${hdr}"
    COMMAND rom_digests "${rom_file}" "${hdr}"
    DEPENDS rom_digests ${rom_target} "${rom_file}"
    COMMENT "digests of ${rom_file}")
  add_executable(${name} "${CMAKE_SOURCE_DIR}/game/main.cpp" "${hdr}")
  # The game's feature modules hold only start-up constructors: link all.
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,game>")
  target_compile_definitions(${name} PRIVATE ZORVANE_ROM_DIGEST_HEADER="${hdr}")
endfunction()
