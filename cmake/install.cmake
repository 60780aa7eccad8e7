# Install rules and the Debian package (cpack -G DEB).
#
#   cmake --install BUILD [--prefix DIR]    the program, the demo-data generator, their man
#                                           pages, the plotting script, the README and the
#                                           copyright file
#   cpack -G DEB --config BUILD/CPackConfig.cmake
#                                           no2avk_VERSION_ARCH.deb for /usr
include(GNUInstallDirs)

install(TARGETS no2avk no2avk_demogen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian ships man pages compressed; man reads either form, so a missing gzip only
# costs the compression.
find_program(NO2AVK_GZIP gzip)
set(man_pages_gz)
foreach(page no2avk.1 no2avk_demogen.1)
  set(source ${PROJECT_SOURCE_DIR}/doc/${page})
  if(NO2AVK_GZIP)
    set(page_gz ${CMAKE_BINARY_DIR}/doc/${page}.gz)
    add_custom_command(
      OUTPUT ${page_gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/doc/${page}
      COMMAND ${NO2AVK_GZIP} -9nf ${CMAKE_BINARY_DIR}/doc/${page}
      DEPENDS ${source}
      COMMENT "Compressing the man page ${page}"
      VERBATIM)
    list(APPEND man_pages_gz ${page_gz})
    install(FILES ${page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
if(man_pages_gz)
  add_custom_target(no2avk_man_page ALL DEPENDS ${man_pages_gz})
endif()

install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/plot_avk.py
        DESTINATION ${CMAKE_INSTALL_DATADIR}/no2avk)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's pages in doc/, where its links find them, with the picture it shows.
file(GLOB doc_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.md)
install(FILES ${doc_pages} ${PROJECT_SOURCE_DIR}/doc/demo_avk.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
# Debian's machine-readable copyright file, /usr/share/doc/no2avk/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(NO2AVK_PACKAGE_MAINTAINER "no2avk maintainers <no2avk@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME no2avk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "no2avk maintainers")
set(CPACK_PACKAGE_CONTACT ${NO2AVK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
    "For one observing site and one wavelength, no2avk interpolates pre-computed sunrise\n"
    "and sunset kernel tables and a monthly surface-albedo climatology to a 60-level\n"
    "kernel profile (0.5 to 59.5 km) for every measurement time in a list. The package\n"
    "also holds no2avk_demogen, which writes a synthetic working directory to try it on.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NO2AVK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-matplotlib, python3-xarray, python3-netcdf4")
# The Debian package that holds a file, empty where none does (or dpkg-query is missing).
function(no2avk_package_of file package_var)
  execute_process(COMMAND dpkg-query -S "${file}" OUTPUT_VARIABLE owner
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "^([^:]+).*" "\\1" package "${owner}")
  set(${package_var} "${package}" PARENT_SCOPE)
endfunction()

# The program needs the C and C++ runtime, which dpkg-shlibdeps (package dpkg-dev) finds
# with their versions (without it they are named by hand), and, when built with it, the
# netCDF runtime: the program loads that library only for a NetCDF result, so no tool
# finds it in the program; it is the package that holds the library built against.
find_program(NO2AVK_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
if(NO2AVK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
if(NO2AVK_WITH_NETCDF)
  no2avk_package_of("${NO2AVK_NETCDF_RUNTIME}" netcdf_package)
  if(netcdf_package)
    list(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ${netcdf_package})
    list(JOIN CPACK_DEBIAN_PACKAGE_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  else()
    message(WARNING "no Debian package holds ${NO2AVK_NETCDF_RUNTIME}: the package will not "
                    "depend on the netCDF runtime")
  endif()
endif()
# ISA-L, loaded the same way, only makes the NetCDF result faster to write: without it the
# program deflates with zlib, so its runtime is recommended rather than depended on.
if(NO2AVK_WITH_ISAL)
  no2avk_package_of("${NO2AVK_ISAL_RUNTIME}" isal_package)
  if(isal_package)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ${isal_package})
  else()
    message(WARNING "no Debian package holds ${NO2AVK_ISAL_RUNTIME}: the package will not "
                    "recommend the ISA-L runtime")
  endif()
endif()
include(CPack)
