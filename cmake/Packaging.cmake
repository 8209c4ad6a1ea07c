# The Debian package: `cpack -G DEB` in the build folder makes
# tavrel_<version>_<arch>.deb for Debian 12 (scripts/check-package.sh checks it).

set(TAVREL_PACKAGE_MAINTAINER "Tavrel <suporte@tavrel.com.br>" CACHE STRING
    "Maintainer written into the Debian package")

# What Debian wants in every package's doc folder, and the man page, made at
# configure time so that `cmake --install` and cpack find them without a build.
set(TAVREL_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${TAVREL_PACKAGE_DIR})
file(WRITE ${TAVREL_PACKAGE_DIR}/copyright
"Tavrel

Copyright 2026 Tavrel

Programa proprietário, de uso do escritório. Todos os direitos reservados:
é proibido copiar ou redistribuir este programa sem autorização por escrito.
")
# SOURCE_DATE_EPOCH, when set, makes the date and so the package reproducible.
string(TIMESTAMP TAVREL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${TAVREL_PACKAGE_DIR}/changelog
"tavrel (${PROJECT_VERSION}) stable; urgency=medium

  * Versão ${PROJECT_VERSION}.

 -- ${TAVREL_PACKAGE_MAINTAINER}  ${TAVREL_CHANGELOG_DATE}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/dist/tavrel.1)
# -n leaves the name and time out of the gzip header; lintian and
# reproducible builds both want that.
foreach(pair "${TAVREL_PACKAGE_DIR}/changelog;changelog.gz"
             "${PROJECT_SOURCE_DIR}/dist/tavrel.1;tavrel.1.gz")
    list(GET pair 0 from)
    list(GET pair 1 to)
    execute_process(COMMAND gzip -9 -n -c
        INPUT_FILE ${from} OUTPUT_FILE ${TAVREL_PACKAGE_DIR}/${to}
        RESULT_VARIABLE gzipped)
    if(NOT gzipped EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${from}")
    endif()
endforeach()

install(FILES ${TAVREL_PACKAGE_DIR}/copyright ${TAVREL_PACKAGE_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrel)
install(FILES ${TAVREL_PACKAGE_DIR}/tavrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR Tavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TAVREL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notas fiscais eletrônicas para escritórios contábeis")
set(CPACK_PACKAGE_DESCRIPTION
"Programa de área de trabalho para escritórios contábeis: entra no banco de
dados MySQL/MariaDB do escritório, consulta as NF-e e NFC-e de cada empresa,
salva os documentos XML autorizados, exporta planilhas e imprime relatórios.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAVREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the program links come from dpkg-shlibdeps; these are what
# Qt loads at run time, which shlibdeps cannot see: the MySQL driver, the SVG
# icon engine and image format (the program's icon), the xcb platform plugin
# (in libqt6gui6 on Debian 12), the browser's helper process and its
# resources, and the fonts the reports and grids ask for.
set(TAVREL_RUNTIME_PACKAGES
    libqt6sql6-mysql
    libqt6svg6
    libqt6gui6
    libqt6webenginecore6-bin
    libqt6webengine6-data
    fonts-dejavu-core)
list(JOIN TAVREL_RUNTIME_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs and messages in Portuguese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)

include(CPack)
