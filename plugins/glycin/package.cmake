# The package kelvoran-glycin-loader, for desktop/packaging.cmake to
# include beside the others (its component exists only where glycin is).
set(KELVORAN_PACKAGE_glycin-loader kelvoran-glycin-loader)
set(CPACK_DEBIAN_GLYCIN-LOADER_PACKAGE_NAME kelvoran-glycin-loader)
set(CPACK_DEBIAN_GLYCIN-LOADER_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_GLYCIN-LOADER_DEPENDS common)
# glycin runs its loaders in bubblewrap; glycin-loaders brings its own,
# which share the folders.
set(CPACK_DEBIAN_GLYCIN-LOADER_PACKAGE_DEPENDS "bubblewrap")
set(CPACK_DEBIAN_GLYCIN-LOADER_PACKAGE_ENHANCES "glycin-loaders, loupe")
set(CPACK_DEBIAN_GLYCIN-LOADER_DESCRIPTION "NASA PDS image loader for glycin
This glycin loader reads NASA Planetary Data System images with an attached
label, uncompressed or Huffman first-difference compressed, with exactly
the pixels that the Kelvoran viewer shows. Programs that read images through
glycin, such as GNOME's image viewer Loupe, then open PDS images.")
