# The Debian packages, one per install component, made by `cpack -G DEB`:
#
#   viewer            kelvoran                    the programs, their man pages, the
#                                                 desktop entry, icons, metainfo and
#                                                 thumbnailer entry (every install rule
#                                                 that names no component)
#   common            kelvoran-common             the image/x-pds MIME type, which the
#                                                 others need to find PDS files at all
#   pixbuf-loader     kelvoran-pixbuf-loader      the gdk-pixbuf loader
#   qt5-imageformats  kelvoran-qt5-imageformats   the Qt 5 image plugin
#   kio-thumbnailer   kelvoran-kio-thumbnailer    the KIO thumbnail plug-in
#
# The loader and the plugin depend on kelvoran-common and on the libraries
# they link, never on the viewer. Run at the end of the top-level folder,
# once every install rule, and so every component, is known; a component
# not built (no gdk-pixbuf or Qt 5 development files) has no package.
include(GNUInstallDirs)

set(KELVORAN_PACKAGE_viewer kelvoran)
set(KELVORAN_PACKAGE_common kelvoran-common)
set(KELVORAN_PACKAGE_pixbuf-loader kelvoran-pixbuf-loader)
set(KELVORAN_PACKAGE_qt5-imageformats kelvoran-qt5-imageformats)
set(KELVORAN_PACKAGE_kio-thumbnailer kelvoran-kio-thumbnailer)

get_cmake_property(KELVORAN_COMPONENTS COMPONENTS)
set(CPACK_COMPONENTS_ALL)
foreach(component ${KELVORAN_COMPONENTS})
  if(NOT DEFINED KELVORAN_PACKAGE_${component})
    message(WARNING "install component '${component}' belongs to no package")
    continue()
  endif()
  list(APPEND CPACK_COMPONENTS_ALL ${component})
endforeach()

# Every package has its copyright and changelog: the viewer's and
# kelvoran-common's their own, the loader's and the plugin's through a
# link to kelvoran-common's, as Debian allows for packages of one source
# that depend on the package linked to.
install(FILES ${CMAKE_SOURCE_DIR}/desktop/debian/copyright ${CMAKE_BINARY_DIR}/desktop/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvoran-common COMPONENT common)
foreach(component pixbuf-loader qt5-imageformats kio-thumbnailer)
  if(component IN_LIST CPACK_COMPONENTS_ALL)
    set(link ${CMAKE_BINARY_DIR}/desktop/doc/${KELVORAN_PACKAGE_${component}})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/desktop/doc)
    file(CREATE_LINK kelvoran-common ${link} SYMBOLIC)
    install(FILES ${link} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc COMPONENT ${component})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_PACKAGE_NAME kelvoran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SOURCE kelvoran)
set(CPACK_PACKAGE_VENDOR "Kelvoran developers")
set(CPACK_PACKAGE_CONTACT "Kelvoran developers <kelvoran@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_VIEWER_PACKAGE_NAME kelvoran)
set(CPACK_DEBIAN_VIEWER_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_VIEWER_DEPENDS common)
set(CPACK_DEBIAN_VIEWER_DESCRIPTION "viewer for bitmaps, GIF images and NASA PDS images
Kelvoran opens one image at a time in a scrolling window: Windows and OS/2
bitmaps, plain and run-length encoded; GIF87a and GIF89a images with their
comment text; and NASA Planetary Data System images with an attached label,
uncompressed or Huffman first-difference compressed. It also makes
thumbnails of PDS images for file managers.")

set(CPACK_DEBIAN_COMMON_PACKAGE_NAME kelvoran-common)
set(CPACK_DEBIAN_COMMON_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_COMMON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_COMMON_PACKAGE_DEPENDS shared-mime-info)
# The type came with the viewer's package until this version.
set(CPACK_DEBIAN_COMMON_PACKAGE_REPLACES "kelvoran (<< 1.0.002~)")
set(CPACK_DEBIAN_COMMON_DESCRIPTION "MIME type of NASA PDS images, for Kelvoran's packages
This package defines the type image/x-pds for NASA Planetary Data System
images with an attached label, known by their SFDU_LABEL or by the name
*.imq, so that file managers, image libraries and their loaders find them.
The Kelvoran viewer, its gdk-pixbuf loader and its Qt 5 image plugin need
it.")

set(CPACK_DEBIAN_PIXBUF-LOADER_PACKAGE_NAME kelvoran-pixbuf-loader)
set(CPACK_DEBIAN_PIXBUF-LOADER_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_PIXBUF-LOADER_DEPENDS common)
set(CPACK_DEBIAN_PIXBUF-LOADER_DESCRIPTION "NASA PDS image loader for gdk-pixbuf
This gdk-pixbuf loader module reads NASA Planetary Data System images with
an attached label, uncompressed or Huffman first-difference compressed,
with exactly the pixels that the Kelvoran viewer shows. Programs that read
images through gdk-pixbuf, such as Eye of GNOME, Ristretto, Eye of MATE,
GPicView and the thumbnailers of their file managers, then open PDS images.")

set(CPACK_DEBIAN_QT5-IMAGEFORMATS_PACKAGE_NAME kelvoran-qt5-imageformats)
set(CPACK_DEBIAN_QT5-IMAGEFORMATS_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_QT5-IMAGEFORMATS_DEPENDS common)
set(CPACK_DEBIAN_QT5-IMAGEFORMATS_DESCRIPTION "NASA PDS image plugin for Qt 5
This Qt 5 image format plugin reads NASA Planetary Data System images with
an attached label, uncompressed or Huffman first-difference compressed,
with exactly the pixels that the Kelvoran viewer shows. Programs that read
images through Qt 5, such as Gwenview, LXImage-Qt and the thumbnails of
Dolphin, then open PDS images.")

# The KIO thumbnail plug-in, where KF6's KIO is there (Debian 13).
set(CPACK_DEBIAN_KIO-THUMBNAILER_PACKAGE_NAME kelvoran-kio-thumbnailer)
set(CPACK_DEBIAN_KIO-THUMBNAILER_PACKAGE_SECTION kde)
set(CPACK_COMPONENT_KIO-THUMBNAILER_DEPENDS common)
set(CPACK_DEBIAN_KIO-THUMBNAILER_PACKAGE_ENHANCES "kio-extras, dolphin")
set(CPACK_DEBIAN_KIO-THUMBNAILER_DESCRIPTION "NASA PDS image thumbnails for KDE's KIO
This KIO thumbnail plug-in makes thumbnails of NASA Planetary Data System
images with an attached label, uncompressed or Huffman first-difference
compressed, with exactly the pixels of Kelvoran's own thumbnailer. Dolphin
and every other program that shows previews through KIO then show PDS
images' thumbnails.")

include(CPack)
