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
#   qt6-imageformats  kelvoran-qt6-imageformats   the Qt 6 image plugin
#   glycin-loader     kelvoran-glycin-loader      the glycin loader (where glycin is)
#   kio-thumbnailer   kelvoran-kio-thumbnailer    the KIO thumbnail plug-in (where KF6's KIO is)
#
# Each package is one kelvoran_package() call below, which names it once.
# The loader and the plugins depend on kelvoran-common and on the libraries
# they link, never on the viewer. Run at the end of the top-level folder,
# once every install rule, and so every component, is known; a component
# not built (no gdk-pixbuf, Qt 5 or Qt 6 development files) has no package.
#
# The packages are built in the Debian release they are for, and take
# their version from the changelog with that release's mark
# (KELVORAN_PACKAGE_REVISION, 1~deb12 or 1~deb13, from desktop/). A package
# that only one release has is one kelvoran_package() call in that
# release's block at the end.
include(GNUInstallDirs)

# kelvoran_package(COMPONENT NAME SECTION SUMMARY DESCRIPTION [ARCH]): the
# package NAME of install component COMPONENT; ARCH defaults to the
# build's. Every package but kelvoran-common depends on it.
macro(kelvoran_package component name section summary description)
  string(TOUPPER ${component} _kelvoran_key)
  set(KELVORAN_PACKAGE_${component} ${name})
  list(APPEND KELVORAN_PACKAGES ${component})
  set(CPACK_DEBIAN_${_kelvoran_key}_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_${_kelvoran_key}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${_kelvoran_key}_DESCRIPTION "${summary}\n${description}")
  if(NOT "${ARGN}" STREQUAL "")
    set(CPACK_DEBIAN_${_kelvoran_key}_PACKAGE_ARCHITECTURE ${ARGN})
  endif()
  if(NOT "${component}" STREQUAL common)
    set(CPACK_COMPONENT_${_kelvoran_key}_DEPENDS common)
  endif()
endmacro()
set(KELVORAN_PACKAGES)

kelvoran_package(viewer kelvoran graphics
  "viewer for bitmaps, GIF images and NASA PDS images"
  "Kelvoran opens one image at a time in a scrolling window: Windows and OS/2
bitmaps, plain and run-length encoded; GIF87a and GIF89a images with their
comment text; and NASA Planetary Data System images with an attached label,
uncompressed or Huffman first-difference compressed. It also makes
thumbnails of PDS images for file managers.")

kelvoran_package(common kelvoran-common graphics
  "MIME type of NASA PDS images, for Kelvoran's packages"
  "This package defines the type image/x-pds for NASA Planetary Data System
images with an attached label, known by their SFDU_LABEL or by the name
*.imq, so that file managers, image libraries and their loaders find them.
The Kelvoran viewer, its gdk-pixbuf loader and its Qt image plugins need
it." all)
set(CPACK_DEBIAN_COMMON_PACKAGE_DEPENDS shared-mime-info)
# The type came with the viewer's package until this version: the file
# moved, so the older viewer is both replaced and broken by this package.
set(CPACK_DEBIAN_COMMON_PACKAGE_REPLACES "kelvoran (<< 1.0.002~)")
set(CPACK_DEBIAN_COMMON_PACKAGE_BREAKS "kelvoran (<< 1.0.002~)")

kelvoran_package(pixbuf-loader kelvoran-pixbuf-loader graphics
  "NASA PDS image loader for gdk-pixbuf"
  "This gdk-pixbuf loader module reads NASA Planetary Data System images with
an attached label, uncompressed or Huffman first-difference compressed,
with exactly the pixels that the Kelvoran viewer shows. Programs that read
images through gdk-pixbuf, such as Eye of GNOME, Ristretto, Eye of MATE,
GPicView and the thumbnailers of their file managers, then open PDS images.")

kelvoran_package(qt5-imageformats kelvoran-qt5-imageformats libs
  "NASA PDS image plugin for Qt 5"
  "This Qt 5 image format plugin reads NASA Planetary Data System images with
an attached label, uncompressed or Huffman first-difference compressed,
with exactly the pixels that the Kelvoran viewer shows. Programs that read
images through Qt 5, such as Gwenview, LXImage-Qt and the thumbnails of
Dolphin on Debian 12, then open PDS images.")

kelvoran_package(qt6-imageformats kelvoran-qt6-imageformats libs
  "NASA PDS image plugin for Qt 6"
  "This Qt 6 image format plugin reads NASA Planetary Data System images with
an attached label, uncompressed or Huffman first-difference compressed,
with exactly the pixels that the Kelvoran viewer shows. Programs that read
images through Qt 6, such as Gwenview and LXImage-Qt on Debian 13, then
open PDS images.")

# What Debian 13 alone has: its packages, each a kelvoran_package() call
# for a component that is built only there; and lintian's override for
# the metainfo's want of a homepage, which only its appstream asks for
# (packages only: a user's prefix has no use for it).
if(KELVORAN_DEBIAN_RELEASE VERSION_GREATER_EQUAL 13)
  kelvoran_package(glycin-loader kelvoran-glycin-loader graphics
    "NASA PDS image loader for glycin"
    "This glycin loader reads NASA Planetary Data System images with an attached
label, uncompressed or Huffman first-difference compressed, with exactly
the pixels that the Kelvoran viewer shows. Programs that read images through
glycin, such as GNOME's image viewer Loupe, then open PDS images.")
  # glycin runs its loaders in bubblewrap; glycin-loaders brings its own,
  # which share the folders.
  set(CPACK_DEBIAN_GLYCIN-LOADER_PACKAGE_DEPENDS "bubblewrap")
  set(CPACK_DEBIAN_GLYCIN-LOADER_PACKAGE_ENHANCES "glycin-loaders, loupe")

  kelvoran_package(kio-thumbnailer kelvoran-kio-thumbnailer kde
    "NASA PDS image thumbnails for KDE's KIO"
    "This KIO thumbnail plug-in makes thumbnails of NASA Planetary Data System
images with an attached label, uncompressed or Huffman first-difference
compressed, with exactly the pixels of Kelvoran's own thumbnailer. Dolphin
and every other program that shows previews through KIO then show PDS
images' thumbnails.")
  set(CPACK_DEBIAN_KIO-THUMBNAILER_PACKAGE_ENHANCES "kio-extras, dolphin")

  install(FILES ${CMAKE_SOURCE_DIR}/desktop/debian/kelvoran.lintian-overrides RENAME kelvoran
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT viewer EXCLUDE_FROM_ALL)
endif()

# Everything that an install or cpack of this build needs built, as one
# target that scripts/run.sh builds beside the viewer: a new package's
# targets join the list.
add_custom_target(kelvoran_installed)
foreach(target kelvoran kelvoran_icons kelvoran-info kelvoran-thumbnailer kelvoran_compressed_docs pixbufloader-pds
    kelvoran_qt5_imageformat kelvoran_qt6_imageformat kelvoran-glycin-loader kelvoran_kio_thumbnail)
  if(TARGET ${target})
    add_dependencies(kelvoran_installed ${target})
  endif()
endforeach()

get_cmake_property(KELVORAN_COMPONENTS COMPONENTS)
set(CPACK_COMPONENTS_ALL)
foreach(component ${KELVORAN_COMPONENTS})
  if(NOT component IN_LIST KELVORAN_PACKAGES)
    message(WARNING "install component '${component}' belongs to no package")
    continue()
  endif()
  list(APPEND CPACK_COMPONENTS_ALL ${component})
endforeach()

# Every package has its copyright and changelog: the viewer's and
# kelvoran-common's their own, the others' through a link to
# kelvoran-common's, as Debian allows for packages of one source that
# depend on the package linked to.
install(FILES ${CMAKE_SOURCE_DIR}/desktop/debian/copyright ${CMAKE_BINARY_DIR}/desktop/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvoran-common COMPONENT common)
foreach(component ${CPACK_COMPONENTS_ALL})
  if(component STREQUAL viewer OR component STREQUAL common)
    continue()
  endif()
  set(link ${CMAKE_BINARY_DIR}/desktop/doc/${KELVORAN_PACKAGE_${component}})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/desktop/doc)
  file(CREATE_LINK kelvoran-common ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc COMPONENT ${component})
endforeach()

# The packages this build makes, one "NAME ARCHITECTURE" a line, for the
# package test.
set(manifest "")
foreach(component ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${component} key)
  set(arch ${CPACK_DEBIAN_${key}_PACKAGE_ARCHITECTURE})
  if(NOT arch)
    set(arch any)
  endif()
  string(APPEND manifest "${KELVORAN_PACKAGE_${component}} ${arch}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/desktop/packages.txt.new "${manifest}")
configure_file(${CMAKE_BINARY_DIR}/desktop/packages.txt.new ${CMAKE_BINARY_DIR}/desktop/packages.txt COPYONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_PACKAGE_NAME kelvoran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELVORAN_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE kelvoran)
set(CPACK_PACKAGE_VENDOR "Kelvoran developers")
set(CPACK_PACKAGE_CONTACT "Kelvoran developers <kelvoran@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped as Debian strips its own packages' binaries (desktop/strip.cmake).
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/desktop/strip.cmake)
set(CPACK_KELVORAN_STRIP ${CMAKE_STRIP})

include(CPack)
