# Build-speed settings shared by every target (see README.md, "Build speed").
#   QUARN_UNITY        unity builds for libraries and test programs (a target may opt out with
#                      set_target_properties(<t> PROPERTIES UNITY_BUILD OFF) and a reason)
#   QUARN_UNITY_BATCH  source files per unity translation unit
#   QUARN_TEST_OPT     optimisation of test code in optimised builds: GoogleTest's macros under
#                      -O2 cost three to four times the compile time of -O0 for no test benefit;
#                      -Og compiles a fifth faster than -O1 and runs the tests as fast
option(QUARN_UNITY "Build libraries and tests as unity builds" ON)
set(QUARN_UNITY_BATCH 16 CACHE STRING "Source files per unity translation unit")
set(QUARN_TEST_OPT "-Og" CACHE STRING "Optimisation flag for test code in optimised builds")

# quarn_unity(<target>): the target builds as a unity build when QUARN_UNITY is on.
# gcc takes the .cpp files a unity file includes for headers and warns that a class "in a
# header" (a test fixture's TEST_F, say) uses a type of an anonymous namespace; that warning
# guards headers shared between translation units, which these files are not.
function(quarn_unity target)
  if(QUARN_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUARN_UNITY_BATCH})
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# quarn_coroutine_sources(<file>...): once marked the sources defining C++ coroutines; nothing is
# set for them now that clang sanitizer builds drop the function-type check for every source
# (CMakeLists.txt says why). Kept so that a list still naming its coroutine sources configures.
function(quarn_coroutine_sources)
endfunction()

# Test code: light optimisation and line tables only in optimised builds (Debug and the
# sanitizer builds keep their own flags), one precompiled GoogleTest header shared by all.
# NO_PCH: for targets whose compile definitions differ from the header's (a library that does
# not link GoogleTest, a program with a package's own -D flags).
function(quarn_test_options target)
  cmake_parse_arguments(A "NO_PCH" "" "" ${ARGN})
  # -fPIE would not match the header's -fPIC; the compiler's default (PIE) serves both.
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${target} PRIVATE
    $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:${QUARN_TEST_OPT}>
    $<$<CONFIG:RelWithDebInfo>:-g1>)
  quarn_unity(${target})
  if(TARGET quarn_test_pch AND NOT A_NO_PCH)
    target_precompile_headers(${target} REUSE_FROM quarn_test_pch)
  endif()
endfunction()

# quarn_shared_pch(<target> WHAT <text> LINK <libraries>... HEADERS <headers>... [OPTIONS <options>...]):
# an object library that compiles a precompiled header once, for programs to reuse (REUSE_FROM);
# the standard headers every such header holds come after HEADERS. Position-independent code
# off: an object library's -fPIC would not match the programs' -fPIE, and the compiler's default
# (PIE) serves both.
function(quarn_shared_pch pch)
  cmake_parse_arguments(A "" "WHAT" "LINK;HEADERS;OPTIONS" ${ARGN})
  if(TARGET ${pch})
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/${pch}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Carries the shared precompiled header of ${A_WHAT}.\n")
  endif()
  add_library(${pch} OBJECT ${src})
  set_target_properties(${pch} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_link_libraries(${pch} PRIVATE ${A_LINK})
  if(A_OPTIONS)
    target_compile_options(${pch} PRIVATE ${A_OPTIONS})
  endif()
  target_precompile_headers(${pch} PRIVATE ${A_HEADERS}
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory>
    <mutex> <string> <string_view> <thread> <unordered_map> <utility> <vector>)
endfunction()

# quarn_test_pch: compiles the precompiled header once; every test program reuses it.
function(quarn_add_test_pch)
  quarn_shared_pch(quarn_test_pch WHAT "the test programs"
    LINK GTest::gtest GTest::gmock Threads::Threads
    HEADERS <gtest/gtest.h> <gmock/gmock.h>
    OPTIONS $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:${QUARN_TEST_OPT}> $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

# quarn_exclude_sources(<list var> <regex>...)
# Drops the sources whose path below the project's folder ("/engine/...") matches a pattern; the
# folders above the checkout take no part, so a checkout under a folder named like an excluded
# one keeps its sources.
function(quarn_exclude_sources var)
  set(kept)
  foreach(src IN LISTS ${var})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    set(drop FALSE)
    foreach(rx IN LISTS ARGN)
      if("/${rel}" MATCHES "${rx}")
        set(drop TRUE)
        break()
      endif()
    endforeach()
    if(NOT drop)
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# quarn_library(<name> [EXCLUDE <regex>...] [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# One static library made of every .cpp/.c below the calling folder. Includes are spelt
# from the repository root ("engine/core/memory/MemoryManager.h").
# SHARED makes a shared library instead (a layer that several shared objects must see once).
function(quarn_library name)
  cmake_parse_arguments(A "SHARED" "" "EXCLUDE;DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  quarn_exclude_sources(srcs ${A_EXCLUDE})
  if(A_SHARED)
    add_library(${name} SHARED ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  quarn_unity(${name})
endfunction()

# The time limit of one test: sanitized programs run several times slower, most of all the
# sample's tests, which run whole clients under the thread checker.
function(quarn_test_timeout out)
  if(QUARN_SANITIZE)
    set(${out} 1200 PARENT_SCOPE)
  else()
    set(${out} 300 PARENT_SCOPE)
  endif()
endfunction()

# quarn_test(<name> [DIR <folder>] [TIMEOUT <seconds>] [EXCLUDE <regex>...] [DEPS <targets>...])
# One GoogleTest program made of every .cpp below DIR (default: the calling folder). TIMEOUT
# raises each test's bound (never lowers it) for programs whose tests run the client at the
# machine's pace.
function(quarn_test name)
  cmake_parse_arguments(A "" "DIR;TIMEOUT" "EXCLUDE;DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  quarn_exclude_sources(srcs ${A_EXCLUDE})
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  quarn_add_test_pch()
  quarn_test_options(${name})
  quarn_test_timeout(timeout)
  if(A_TIMEOUT AND A_TIMEOUT GREATER timeout)
    set(timeout ${A_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout})
endfunction()

# quarn_bench_pch: the benchmark programs' precompiled header, compiled once and reused by every
# program (some 140 of them, one source each: the header's parse was a quarter of each compile).
function(quarn_add_bench_pch)
  quarn_shared_pch(quarn_bench_pch WHAT "the benchmark programs" LINK benchmark::benchmark Threads::Threads
    HEADERS <benchmark/benchmark.h>)
endfunction()

# quarn_bench_console: bench/BenchConsole.cpp compiled once for every benchmark program (it was
# compiled again for each of them).
function(quarn_add_bench_console)
  if(TARGET quarn_bench_console)
    return()
  endif()
  add_library(quarn_bench_console OBJECT ${PROJECT_SOURCE_DIR}/bench/BenchConsole.cpp)
  set_target_properties(quarn_bench_console PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_include_directories(quarn_bench_console PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(quarn_bench_console PRIVATE benchmark::benchmark Threads::Threads)
  target_precompile_headers(quarn_bench_console REUSE_FROM quarn_bench_pch)
endfunction()

# quarn_bench(<name> SOURCES <files>... DEPS <targets>...): built with the tree, never run as a test.
# Its sources register their benchmarks through bench/BenchPrograms.h, and SOURCES holds
# bench/BenchPrograms.cpp (the program's main): several sources may share one program.
function(quarn_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  quarn_add_bench_pch()
  quarn_add_bench_console()
  add_executable(${name} ${A_SOURCES} $<TARGET_OBJECTS:quarn_bench_console>)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  target_precompile_headers(${name} REUSE_FROM quarn_bench_pch)
endfunction()

# quarn_fuzz(<name> SOURCES <files>... DEPS <targets>...)
# A libFuzzer target fuzz_<name> (only with -DQUARN_FUZZ=ON and clang) and, with the tests,
# fuzz_replay_<name>: a GoogleTest that feeds every file of fuzz/<name>/corpus/ to the same
# entry point, so the seed corpus keeps running in CI. SLOW_LEAK_STACKS: the replay's leak
# checker unwinds each allocation with the slow (debug information) unwinder, so that a leak
# list entry may name a function of a library built without frame pointers.
function(quarn_fuzz name)
  cmake_parse_arguments(A "SLOW_LEAK_STACKS" "" "SOURCES;DEPS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  if(QUARN_FUZZ)
    add_executable(fuzz_${name} ${A_SOURCES})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS} Threads::Threads)
  endif()
  if(QUARN_BUILD_TESTS)
    add_executable(fuzz_replay_${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayCorpus.cpp)
    target_include_directories(fuzz_replay_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(fuzz_replay_${name} PRIVATE QUARN_FUZZ_CORPUS="${corpus}")
    target_link_libraries(fuzz_replay_${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    quarn_add_test_pch()
    quarn_test_options(fuzz_replay_${name})
    quarn_test_timeout(timeout)
    set(environment "")
    if(A_SLOW_LEAK_STACKS)
      set(environment ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
    endif()
    # The prefix names each replay by its target, so that `ctest -R fuzz_replay_<name>` selects it.
    gtest_discover_tests(fuzz_replay_${name} TEST_PREFIX "fuzz_replay_${name}." DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${timeout} ${environment})
  endif()
endfunction()

# QUARN_ESTIMATE_BOUND: OFF (the processor's own estimates), LOW, INNER or HIGH: every reciprocal
# and reciprocal-square-root estimate of the tree moved to that point of the error bound the
# instruction set documents (engine/core/math/SimdEstimate.h; quarn_estimate_variants below says
# which), so that a result which holds on one processor only shows on any machine. Nothing is
# ever built for a particular processor (-march=native, -march=x86-64-v3): the tests' results must not depend on the machine that
# builds them.
set(QUARN_ESTIMATE_BOUND OFF CACHE STRING
    "OFF, LOW, INNER or HIGH: estimate instructions moved within their error bound")
set_property(CACHE QUARN_ESTIMATE_BOUND PROPERTY STRINGS OFF LOW INNER HIGH)
if(QUARN_ESTIMATE_BOUND STREQUAL "LOW")
  add_compile_definitions(QUARN_ESTIMATE_BOUND=-3)
elseif(QUARN_ESTIMATE_BOUND STREQUAL "INNER")
  add_compile_definitions(QUARN_ESTIMATE_BOUND=-2)
elseif(QUARN_ESTIMATE_BOUND STREQUAL "HIGH")
  add_compile_definitions(QUARN_ESTIMATE_BOUND=3)
elseif(NOT QUARN_ESTIMATE_BOUND STREQUAL "OFF")
  message(FATAL_ERROR "QUARN_ESTIMATE_BOUND is OFF, LOW, INNER or HIGH, not ${QUARN_ESTIMATE_BOUND}")
endif()

# The tree is never built for the building machine's own processor: results that pass through
# what a processor chooses would then differ from one build machine to the next. Every way a
# flag reaches a compile is read once the whole tree is configured (quarn_refuse_native_flags,
# called last by the top-level CMakeLists): the flags of every language and configuration, and
# the compile options of every folder and target.
# ON in `out` when `text` asks for a particular processor: -march or -mcpu of anything but the
# x86-64 baseline (native, a level such as x86-64-v3, a named processor), -mtune=native, or an
# instruction-set extension beyond the baseline (-mavx2, -msse4.2, -mfma: the compiler may use it
# in any function, and the program stops on a processor without it). -mcx16 is the one extension
# the tree requires; a function built for more (`target("fma")`) is chosen at run time.
function(quarn_machine_specific out text)
  set(result OFF)
  if(text MATCHES "(^|[ ;\":])-m(avx[a-z0-9_.-]*|fma4?|f16c|bmi2?|lzcnt|popcnt|movbe|sse3|ssse3|sse4[a-z0-9._]*|aes|pclmul|sha|sha512|sm3|sm4|xop|adx|rdrnd|rdseed|vaes|vpclmulqdq|gfni|amx[a-z0-9-]*|tbm|abm|xsave[a-z]*|crc32|evex512|apx[a-z0-9-]*)($|[ ;\">])")
    set(result ON)
  endif()
  string(REGEX MATCHALL "-m(arch|tune|cpu)=[^ ;\"]+" flags "${text}")
  foreach(flag IN LISTS flags)
    string(REGEX REPLACE "^-m(arch|tune|cpu)=" "" value "${flag}")
    if(flag MATCHES "^-mtune=")
      if(value STREQUAL "native")
        set(result ON)
      endif()
    elseif(NOT value STREQUAL "x86-64")
      set(result ON)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(quarn_refuse_native_flags)
  set(found "")
  foreach(lang C CXX)
    # CXX="c++ -march=native" puts the option beside the compiler, before every other flag.
    quarn_machine_specific(specific0 "${CMAKE_${lang}_COMPILER_ARG1}")
    if(specific0)
      list(APPEND found "CMAKE_${lang}_COMPILER_ARG1")
    endif()
    foreach(config "" _DEBUG _RELEASE _RELWITHDEBINFO _MINSIZEREL)
      quarn_machine_specific(specific1 "${CMAKE_${lang}_FLAGS${config}}")
      if(specific1)
        list(APPEND found "CMAKE_${lang}_FLAGS${config}")
      endif()
    endforeach()
  endforeach()
  # A folder's options go to its sub-folders and targets: each is named where it is first set.
  set(dirs ${PROJECT_SOURCE_DIR})
  set(holding "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(options DIRECTORY ${dir} PROPERTY COMPILE_OPTIONS)
    get_property(parent DIRECTORY ${dir} PROPERTY PARENT_DIRECTORY)
    set(inherited OFF)
    if(parent AND parent IN_LIST holding)
      set(inherited ON)
    endif()
    quarn_machine_specific(specific2 "${options}")
    if(specific2)
      list(APPEND holding ${dir})
      if(NOT inherited)
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${dir})
        list(APPEND found "the compile options of ./${shown}")
      endif()
    endif()
    # A folder's own C and C++ flags (set(CMAKE_CXX_FLAGS ...) in its list) reach its targets
    # as the cache's do: named in the folder that first sets them.
    foreach(lang C CXX)
      foreach(config "" _DEBUG _RELEASE _RELWITHDEBINFO _MINSIZEREL)
        get_directory_property(flags DIRECTORY ${dir} DEFINITION CMAKE_${lang}_FLAGS${config})
        set(parent_flags "${CMAKE_${lang}_FLAGS${config}}")
        if(parent)
          get_directory_property(parent_flags DIRECTORY ${parent} DEFINITION CMAKE_${lang}_FLAGS${config})
        endif()
        quarn_machine_specific(specific3 "${flags}")
        quarn_machine_specific(specific4 "${parent_flags}")
        if(specific3 AND NOT specific4)
          file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${dir})
          list(APPEND found "CMAKE_${lang}_FLAGS${config} of ./${shown}")
        endif()
      endforeach()
    endforeach()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_property(type TARGET ${target} PROPERTY TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_property(options TARGET ${target} PROPERTY INTERFACE_COMPILE_OPTIONS)
      else()
        get_property(options TARGET ${target} PROPERTY COMPILE_OPTIONS)
        get_property(more TARGET ${target} PROPERTY INTERFACE_COMPILE_OPTIONS)
        list(APPEND options ${more})
      endif()
      quarn_machine_specific(specific5 "${options}")
      if(specific5 AND NOT dir IN_LIST holding)
        list(APPEND found "the compile options of target ${target}")
      endif()
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        # The older string property, and each source's own options and flags.
        get_property(flags TARGET ${target} PROPERTY COMPILE_FLAGS)
        quarn_machine_specific(specific6 "${flags}")
        if(specific6)
          list(APPEND found "the COMPILE_FLAGS of target ${target}")
        endif()
        get_property(sources TARGET ${target} PROPERTY SOURCES)
        get_property(target_dir TARGET ${target} PROPERTY SOURCE_DIR)
        foreach(source IN LISTS sources)
          if(source MATCHES "^\\$<")
            continue()
          endif()
          # A relative source is the target folder's (read from here, it would be this one's).
          cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir})
          get_property(options SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
          get_property(flags SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY COMPILE_FLAGS)
          quarn_machine_specific(specific7 "${options};${flags}")
          if(specific7)
            file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
            list(APPEND found "the compile options of ./${shown} in target ${target}")
          endif()
        endforeach()
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
  if(found)
    list(JOIN found ", " shown)
    message(FATAL_ERROR "${shown}: -march or -mcpu other than x86-64, -mtune=native, or an instruction-set extension "
                        "(-mavx2, -msse4.2, -mfma...); the tree builds for any x86-64 processor "
                        "with CMPXCHG16B (-mcx16, the lock-free containers' 128-bit compare-and-swap)")
  endif()
endfunction()

# quarn_test_cost(<seconds> <test>...): the tests' length as measured, their COST, so that a build
# that has no timings of its own yet (a fresh clone: ctest keeps them in Testing/) starts its
# longest tests first; in the order they are declared they come last, and the run ended on them
# with the other processors idle. Once ctest has timed a test, its own timing replaces this.
function(quarn_test_cost seconds)
  set_tests_properties(${ARGN} PROPERTIES COST ${seconds})
endfunction()

# quarn_qemu_test(<test program> [ARGS <argument>...] [COST <seconds>])
# The program run once more under qemu-x86_64 as test <program>.qemu, on an emulated Nehalem: its
# reciprocal estimates are exact (1 / sqrt(x) and 1 / x) and it has no AVX or FMA, so the C
# library's math functions, Mesa's rasteriser and FFmpeg take other code than on the host. A
# missing qemu-x86_64 fails the test (scripts/install-deps.sh installs it). Left out of sanitizer
# builds (qemu does not run their shadow memory).
function(quarn_qemu_test test)
  cmake_parse_arguments(A "" "COST" "ARGS" ${ARGN})
  if(QUARN_SANITIZE)
    return()
  endif()
  quarn_test_timeout(timeout)
  find_program(QUARN_QEMU_X86_64 qemu-x86_64)
  if(QUARN_QEMU_X86_64)
    add_test(NAME ${test}.qemu COMMAND ${QUARN_QEMU_X86_64} -cpu Nehalem $<TARGET_FILE:${test}> --gtest_brief=1
             ${A_ARGS})
  else()
    add_test(NAME ${test}.qemu COMMAND sh -c
             "echo 'qemu-x86_64 is missing: scripts/install-deps.sh installs it (qemu-user)' >&2; exit 1")
  endif()
  set_tests_properties(${test}.qemu PROPERTIES TIMEOUT ${timeout})
  if(A_COST)
    quarn_test_cost(${A_COST} ${test}.qemu)
  endif()
endfunction()

# The seeds the seeded estimate variants run with, each a processor of its own (every estimate
# an error of its own per input within the bound): one test per seed and program.
set(QUARN_ESTIMATE_SEEDS "1;2;3;4;5;6;7;8" CACHE STRING
    "Seeds of the seeded estimate variants (a list, each one more run of every such program)")

# quarn_estimate_variants(<test program> LIBRARIES <library>... [ARGS <argument>...]
#                         [QEMU_ARGS <argument>...])
# The tests that reach the estimate instructions, on other processors than the one at hand: the
# program built once more, <program>_estimate, over copies of LIBRARIES (the libraries whose code
# holds the estimates) built the same way, with the estimate setting chosen as the program starts
# (QUARN_ESTIMATE_RUN_TIME, engine/core/math/SimdEstimate.h): run with every estimate moved to one
# point of its bound (both ends and one inner point), registered as
# <program>.estimate_low/_inner/_high, and with every estimate seeded (an error per input),
# registered as <program>.estimate_seed_<seed> for each of QUARN_ESTIMATE_SEEDS;
# <program>.estimate_unchosen holds that a run naming no setting stops before any test, and
# <program>.estimate_code (scripts/check-estimate-code) that every estimate of the copied code in
# the linked program reads the setting (a run's own results cannot show one left at the
# processor's: on the processor at hand it passes). One build for every setting: four would cost
# four compiles of each library for the same code. And the program itself under qemu-x86_64
# (quarn_qemu_test), with QEMU_ARGS after ARGS there (a filter that leaves out rows whose work is
# a bound's, not an estimate's: emulated, they take minutes).
# Left out of sanitizer builds and of a build that sets QUARN_ESTIMATE_BOUND for the whole tree
# (every program is then a variant).
function(quarn_estimate_variants test)
  cmake_parse_arguments(A "" "" "LIBRARIES;ARGS;QEMU_ARGS" ${ARGN})
  if(QUARN_SANITIZE OR NOT QUARN_ESTIMATE_BOUND STREQUAL "OFF")
    return()
  endif()
  if(NOT QUARN_ESTIMATE_SEEDS)
    message(FATAL_ERROR "QUARN_ESTIMATE_SEEDS is empty: the seeded estimate variants need seeds")
  endif()
  # Each seed a number the program takes (SimdEstimate.h, ParseEstimateSetting) and a processor
  # of its own: 01 beside 1 would run the same processor twice under two names.
  set(seeds)
  foreach(seed IN LISTS QUARN_ESTIMATE_SEEDS)
    string(REGEX REPLACE "^0+([0-9])" "\\1" value "${seed}")
    string(LENGTH "${value}" digits)
    if(NOT value MATCHES "^[0-9]+$" OR digits GREATER 10 OR value GREATER 4294967295)
      message(FATAL_ERROR "QUARN_ESTIMATE_SEEDS: ${seed} is not a number from 0 to 4294967295")
    endif()
    if(value IN_LIST seeds)
      message(FATAL_ERROR "QUARN_ESTIMATE_SEEDS: ${seed} is seed ${value} a second time")
    endif()
    list(APPEND seeds ${value})
  endforeach()
  quarn_test_timeout(timeout)
  # A copy of a target's sources, include folders, definitions and options, linking the copies
  # of LIBRARIES in place of the originals.
  foreach(t IN LISTS A_LIBRARIES test)
    set(copy ${t}_estimate)
    if(TARGET ${copy})
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    get_target_property(source_dir ${t} SOURCE_DIR)
    set(abs_srcs)
    foreach(s IN LISTS srcs)
      if(NOT IS_ABSOLUTE "${s}")
        set(s ${source_dir}/${s})
      endif()
      list(APPEND abs_srcs ${s})
    endforeach()
    if(t STREQUAL test)
      add_executable(${copy} ${abs_srcs} ${PROJECT_SOURCE_DIR}/tests/support/EstimateVariantStart.cpp)
    else()
      add_library(${copy} STATIC ${abs_srcs})
    endif()
    foreach(p INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
      get_target_property(v ${t} ${p})
      if(v)
        set_property(TARGET ${copy} PROPERTY ${p} "${v}")
      endif()
    endforeach()
    get_target_property(v ${t} INTERFACE_INCLUDE_DIRECTORIES)
    if(v)
      set_property(TARGET ${copy} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${v}")
    endif()
    get_target_property(deps ${t} LINK_LIBRARIES)
    set(mapped)
    foreach(d IN LISTS deps)
      if(d IN_LIST A_LIBRARIES)
        set(d ${d}_estimate)
      endif()
      list(APPEND mapped ${d})
    endforeach()
    target_link_libraries(${copy} PUBLIC ${mapped})
    target_compile_definitions(${copy} PRIVATE QUARN_ESTIMATE_RUN_TIME=1)
    if(t STREQUAL test)
      quarn_test_options(${copy})
    else()
      quarn_unity(${copy})
    endif()
  endforeach()
  # The estimate at exact * (1 + k * 2^-13): low and high are the ends of the documented
  # 1.5 * 2^-12 bound; inner is 2^-12 below, where one Intel model's estimates of powers of 4 lie
  # (refined twice, rsqrt(1) gives 0.99999994 there and 1 at both ends). seeded: the processor's
  # estimate replaced by one of its own per input, for each seed. The setting of the shell that
  # runs ctest never reaches a run: each names its own or, unchosen, none.
  set(runs low inner high)
  foreach(seed IN LISTS seeds)
    list(APPEND runs seed_${seed})
  endforeach()
  foreach(run IN LISTS runs ITEMS unchosen)
    if(run MATCHES "^seed_(.*)$")
      set(env QUARN_ESTIMATE_VARIANT=set:seeded QUARN_ESTIMATE_SEED=set:${CMAKE_MATCH_1})
    elseif(run STREQUAL "unchosen")
      set(env QUARN_ESTIMATE_VARIANT=unset: QUARN_ESTIMATE_SEED=unset:)
    else()
      set(env QUARN_ESTIMATE_VARIANT=set:${run} QUARN_ESTIMATE_SEED=unset:)
    endif()
    set(args --gtest_brief=1 ${A_ARGS})
    if(run STREQUAL "unchosen")
      # No test at all, the run a start that reads no setting would pass.
      list(APPEND args --gtest_filter=-*)
      # The message and the refusal's status 2: a pass regular expression alone would take a
      # refusal that ends with status 0, which a run outside ctest would read as a pass. (No
      # semicolon in the script: CMake would split the argument there.)
      set(command sh -c [=[out=$("$@" 2>&1)
status=$?
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -q "needs QUARN_ESTIMATE_VARIANT=low, inner, high or seeded" || {
  echo "no refusal message"
  exit 1
}
test "$status" -eq 2 || {
  echo "ended with status $status, not 2"
  exit 1
}]=] sh $<TARGET_FILE:${test}_estimate>)
    else()
      set(command ${test}_estimate)
    endif()
    add_test(NAME ${test}.estimate_${run} COMMAND ${command} ${args})
    set_tests_properties(${test}.estimate_${run} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT_MODIFICATION "${env}")
  endforeach()
  # No test run before the refusal.
  set_tests_properties(${test}.estimate_unchosen PROPERTIES FAIL_REGULAR_EXPRESSION "\\[ *(PASSED|FAILED) *\\]")
  # Every estimate of the copied code reads the run's setting: none left at the processor's by a
  # copy built without it or by a processor-built inline definition the linker kept in its place.
  set(copies)
  foreach(t IN LISTS A_LIBRARIES)
    list(APPEND copies $<TARGET_FILE:${t}_estimate>)
  endforeach()
  set(objdump objdump)
  set(nm nm)
  if(CMAKE_OBJDUMP)
    set(objdump ${CMAKE_OBJDUMP})
  endif()
  if(CMAKE_NM)
    set(nm ${CMAKE_NM})
  endif()
  add_test(NAME ${test}.estimate_code COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-estimate-code
           --objdump ${objdump} --nm ${nm} $<TARGET_FILE:${test}_estimate> ${copies}
           $<TARGET_OBJECTS:${test}_estimate> COMMAND_EXPAND_LISTS)
  set_tests_properties(${test}.estimate_code PROPERTIES TIMEOUT ${timeout})
  quarn_qemu_test(${test} ARGS ${A_ARGS} ${A_QEMU_ARGS})
endfunction()
