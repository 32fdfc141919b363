# What `cmake --install` puts in place: the module and its window library, the
# runtime (shared and static), the host contract and the runtime's headers,
# bmpx and its manual page, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

set(BMP_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/bmptranslator)
set(BMP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/BmpTranslator)

# The module is a plug-in loaded with dlopen; its imported target gives hosts
# the file's place ($<TARGET_FILE:BmpTranslator::module>) and the host contract.
add_library(bmp_module_headers INTERFACE)
target_include_directories(bmp_module_headers INTERFACE
  $<INSTALL_INTERFACE:${BMP_INCLUDE_SUBDIR}>)
target_link_libraries(bmptranslator INTERFACE $<INSTALL_INTERFACE:BmpTranslator::host_contract>)
set_target_properties(bmptranslator PROPERTIES EXPORT_NAME module)
set_target_properties(bmp_platform PROPERTIES EXPORT_NAME window)
set_target_properties(bmp_module_headers PROPERTIES EXPORT_NAME host_contract)
# The format room, which the static runtime's adapter needs, with its headers
# (the runtime's include them).
target_include_directories(bmp_format INTERFACE $<INSTALL_INTERFACE:${BMP_INCLUDE_SUBDIR}>)
set_target_properties(bmp_format PROPERTIES EXPORT_NAME format)
set_target_properties(bmp_host PROPERTIES EXPORT_NAME format_host)

# bmpx links the window library, which lies in the library folder.
file(RELATIVE_PATH bmp_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(bmpx PROPERTIES INSTALL_RPATH "$ORIGIN/${bmp_bin_to_lib}")

install(TARGETS bmptranslator bmp_platform bmp_runtime bmp_runtime_shared bmp_module_headers bmpx
  bmp_format bmp_host
  EXPORT BmpTranslatorTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# bmpx's readers of JPEG, TIFF, WebP and GIF, loaded from the library folder
# (Module::PlacesOf) when a file of their kind comes.
if(bmpx_reader_objects)
  install(TARGETS ${bmpx_reader_objects} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/translator/host/ DESTINATION ${BMP_INCLUDE_SUBDIR}/translator/host
  FILES_MATCHING PATTERN "*.h")
# Not the runtime's insides: door/ (the C API below is its face) and testing/
# (the test hooks, which the shared runtime does not export).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/runtime/ DESTINATION ${BMP_INCLUDE_SUBDIR}/runtime
  FILES_MATCHING PATTERN "*.h" PATTERN include EXCLUDE PATTERN door EXCLUDE
  PATTERN testing EXCLUDE
  # The runtime's inner state, which no host can link against.
  PATTERN host_core.h EXCLUDE PATTERN library.h EXCLUDE)
# The one door: #include <bmptranslator/bmpt.h> with the include folder on the path.
install(FILES ${PROJECT_SOURCE_DIR}/runtime/include/bmptranslator/bmpt.h
  ${PROJECT_SOURCE_DIR}/runtime/include/bmptranslator/bmpt.hpp DESTINATION ${BMP_INCLUDE_SUBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/translator/format/
  DESTINATION ${BMP_INCLUDE_SUBDIR}/translator/format FILES_MATCHING PATTERN "*.h")
install(FILES ${BMPX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(EXPORT BmpTranslatorTargets NAMESPACE BmpTranslator:: DESTINATION ${BMP_CMAKE_DIR})
set(BMP_PACKAGE_LIBDIR ${CMAKE_INSTALL_LIBDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/BmpTranslatorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/BmpTranslatorConfig.cmake INSTALL_DESTINATION ${BMP_CMAKE_DIR}
  PATH_VARS BMP_PACKAGE_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/BmpTranslatorConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/BmpTranslatorConfig.cmake
  ${PROJECT_BINARY_DIR}/BmpTranslatorConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/bmp_module_place.cpp ${PROJECT_SOURCE_DIR}/cmake/bmp_module_place.c
  DESTINATION ${BMP_CMAKE_DIR})

# pkg-config: "bmptranslator" is the shared runtime (--static: the static one);
# the module's file is the variable "module".
file(RELATIVE_PATH BMP_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" BMP_PC_TO_PREFIX "${BMP_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/bmptranslator.pc.in
  ${PROJECT_BINARY_DIR}/bmptranslator.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/bmptranslator.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
