# The side-by-side comparison with independent BMP codecs: every peer that
# pkg-config finds is compiled in, every missing one is left out with a
# message, and the comparison still builds and runs with ours alone. The
# Debian packages are listed in compare_packages.
find_package(PkgConfig)
set(compare_targets compare_decode_bench compare_encode_bench door_bench)
set(compare_peers "")
if(PKG_CONFIG_FOUND)
  # tag, pkg-config module, source
  foreach(peer STB:stb:stb SDL2:sdl2:sdl MAGICK:MagickCore:magick)
    string(REPLACE ":" ";" parts ${peer})
    list(GET parts 0 tag)
    list(GET parts 1 module)
    list(GET parts 2 source)
    pkg_check_modules(compare_${tag} IMPORTED_TARGET ${module})
    if(compare_${tag}_FOUND)
      list(APPEND compare_peers ${tag})
      foreach(target ${compare_targets})
        target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/compare_peer_${source}.cpp)
        target_link_libraries(${target} PRIVATE PkgConfig::compare_${tag})
        target_compile_definitions(${target} PRIVATE COMPARE_WITH_${tag})
      endforeach()
    else()
      message(STATUS "comparison: ${module} not found, left out")
    endif()
  endforeach()
endif()
message(STATUS "comparison peers: ${compare_peers}")
foreach(target ${compare_targets})
  # The benchmarks load the module built beside them.
  add_dependencies(${target} bmptranslator)
endforeach()
