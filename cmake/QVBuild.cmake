# Shared build settings: compiler cache, warnings, sanitizers, precompiled headers,
# and the helpers that turn a source folder into a library or a test program.

find_program(QV_CCACHE ccache)
if(QV_CCACHE)
  # Every clone shares one cache whatever its folder: paths below the source folder are made
  # relative and the working folder is left out of the hash. That is safe only without
  # precompiled headers: a header image restored from the cache into another folder sent later
  # preprocessor runs into unbounded memory use. Without them a cold build was no slower here
  # (3 min 10 s on 8 cores, against 8 to 9 minutes with them), so they are off unless asked for.
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=10G ${QV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

# mold links the test programs, each holding the whole application library, several times
# faster than the default linker.
option(QV_MOLD "Link with mold when it is installed" ON)
if(QV_MOLD)
  find_program(QV_MOLD_PATH mold)
  if(QV_MOLD_PATH)
    # Without --no-fork mold finishes its clean-up in a child process after the build step has
    # ended, and the build report's CPU timer would not see that time.
    add_link_options(-fuse-ld=mold -Wl,--no-fork)
  endif()
endif()

set(QV_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(QV_SANITIZE)
  add_compile_options(-fsanitize=${QV_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QV_SANITIZE})
endif()

# libFuzzer targets (fuzz/), clang only, in a build folder of their own (scripts/fuzz.sh uses
# build-fuzz): every library is instrumented for coverage with AddressSanitizer and UBSan, and
# the test programs are left out.
option(QV_FUZZ "Build the libFuzzer targets in fuzz/ (clang; not part of the tests)" OFF)
if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang: cmake -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endif()

set(CMAKE_AUTOMOC ON)

# Every target's automatic moc step runs moc through qv-moc.sh, which drops the include folders
# moc does not need (see there). Called once, after every target is made.
function(qv_filter_moc_includes)
  get_target_property(moc Qt6::moc IMPORTED_LOCATION)
  set(QV_MOC_EXECUTABLE ${moc})
  # Qt's header root (the modules' folders lie below it) and whatever else Qt Core asks for.
  get_target_property(qt_folders Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  set(QV_MOC_KEPT_INCLUDES "")
  foreach(folder IN ITEMS ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                          ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS} ${qt_folders})
    string(APPEND QV_MOC_KEPT_INCLUDES "\"-I${folder}\"|\"-I${folder}/\"*|")
  endforeach()
  string(REGEX REPLACE "[|]$" "" QV_MOC_KEPT_INCLUDES "${QV_MOC_KEPT_INCLUDES}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/qv-moc.sh.in ${PROJECT_BINARY_DIR}/qv-moc.sh
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${PROJECT_BINARY_DIR}/qv-moc.sh)
      endif()
    endforeach()
    get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${children})
  endwhile()
endfunction()

# Unity builds: the sources of a target are compiled in batches, each batch one translation unit,
# so the Qt and standard headers are parsed once a batch instead of once a file; a cold build
# takes well under half the CPU time. Files of one target therefore share a translation unit:
# helpers in anonymous namespaces, static functions and namespace aliases carry names particular
# to their file, and no .cpp has a using-directive at file scope. A batch names its files by
# absolute path, so the shared compiler cache serves it only to the clone that compiled it.
# -DQV_UNITY=OFF compiles file by file, e.g. to find a missing include or to debug.
option(QV_UNITY "Compile each target's sources in batches (unity build)" ON)
set(QV_UNITY_BATCH 16 CACHE STRING "Source files per unity batch")
set(CMAKE_UNITY_BUILD ${QV_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH})
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(QV_PCH_CORE
  <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant> <QtCore/QVariantMap>
  <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QObject> <QtCore/QHash> <QtCore/QMap>
  <QtCore/QList> <QtCore/QDebug> <memory> <functional> <vector> <string> <mutex>)
set(QV_PCH_WIDGETS ${QV_PCH_CORE} <QtGui/QImage> <QtGui/QColor> <QtGui/QPainter> <QtWidgets/QWidget>)

# Precompiled headers stay off, with or without the compiler cache; QV_PCH=ON turns them on.
# - With unity batches the Qt and standard headers are parsed once a batch of 16 files, a few
#   seconds of a batch's 30 to 50 CPU seconds (most of it is code generation). Measured cold,
#   cache disabled: three batches of the application took 171 CPU seconds against the header
#   image and 161 s without it (reading the 100 MB image costs system time), and building each
#   target's image took another 13 to 24 s. Every library measured came out slower: qvplatform
#   157 s against 145 s, docstore 149 s against 127 s, each single-batch library about 15 s more.
# - GCC's header image differs from one build to the next even for the same input, so an object
#   compiled against a freshly made image never hits the cache; only an image restored from the
#   cache lets its objects hit, and an image restored into another folder is what sent later
#   preprocessor runs into unbounded memory use.
option(QV_PCH "Precompile the common headers (never together with the shared compiler cache)" OFF)
function(qv_precompile target)
  if(QV_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # A unity batch puts several files' anonymous namespaces in one translation unit, so GCC
  # reports every class whose member has a type from another file's anonymous namespace. That
  # is harmless in a batch and cannot happen file by file, where the warning stays on.
  if(QV_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

# The test programs' own sources are compiled without optimisation in the optimised build types:
# they are set-up and assertions around calls into the libraries, which stay optimised, and a
# unity batch of tests costs about 45 CPU seconds at -O0 against 95 at -O2 (the test programs
# are close to half of a cold build). QV_TEST_OPTIMISATION picks another level, e.g. -O2.
set(QV_TEST_OPTIMISATION "-O0" CACHE STRING "Optimisation of the test programs' own sources")
function(qv_test_optimisation target)
  if(QV_TEST_OPTIMISATION)
    target_compile_options(${target} PRIVATE
      $<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:${QV_TEST_OPTIMISATION}>)
  endif()
endfunction()

# qv_folder_library(<target> DIR <folder> [ROOT <include root>] [DEPS ...] [PCH CORE|WIDGETS]
#                   [EXCLUDE <sub-folder> ...])
# A static library of every source file below DIR but the EXCLUDE sub-folders (libraries of
# their own). New files are picked up at the next build without editing any CMakeLists
# (CONFIGURE_DEPENDS).
function(qv_folder_library target)
  cmake_parse_arguments(A "" "DIR;ROOT;PCH" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${A_DIR}/*.cpp ${A_DIR}/*.c ${A_DIR}/*.h ${A_DIR}/*.hpp)
  foreach(sub ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${A_DIR}/${sub}/")
  endforeach()
  set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${target}_placeholder.cpp)
  if(NOT EXISTS ${placeholder})
    file(WRITE ${placeholder} "// Keeps an empty library linkable.\n")
  endif()
  add_library(${target} STATIC ${srcs} ${placeholder})
  if(NOT A_ROOT)
    set(A_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  target_include_directories(${target} PUBLIC ${A_ROOT})
  target_link_libraries(${target} PUBLIC ${A_DEPS})
  qv_warnings(${target})
  if(A_PCH STREQUAL "WIDGETS")
    qv_precompile(${target} ${QV_PCH_WIDGETS})
  else()
    qv_precompile(${target} ${QV_PCH_CORE})
  endif()
endfunction()

# qv_test_program(<target> DIR <folder> ... DEPS ... [GUI] [MAIN <library>])
# One GoogleTest program of every source below the DIR folders, each test registered with CTest.
function(qv_test_program target)
  cmake_parse_arguments(A "GUI" "MAIN" "DIR;DEPS" ${ARGN})
  set(srcs)
  foreach(dir ${A_DIR})
    file(GLOB_RECURSE dir_srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND srcs ${dir_srcs})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  if(A_MAIN)
    target_link_libraries(${target} PRIVATE ${A_MAIN})
  elseif(A_GUI)
    target_link_libraries(${target} PRIVATE qvtest_main_gui)
  else()
    target_link_libraries(${target} PRIVATE qvtest_main_core)
  endif()
  target_link_libraries(${target} PRIVATE ${A_DEPS} qvtestsupport GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE ${A_DIR})
  qv_warnings(${target})
  qv_test_optimisation(${target})
  qv_precompile(${target} ${QV_PCH_CORE} <gtest/gtest.h>)
  # Parameters are named by index: their printed values made names hundreds of characters long,
  # and ctest pads every result line to the longest name.
  gtest_discover_tests(${target}
    NO_PRETTY_TYPES NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_KEYCHAIN=memory;QV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
