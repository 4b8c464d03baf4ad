# The Debian package, built by CPack from the install rules in packaging/
# (bash scripts/package.sh). Name, version, maker and description come from the
# project and the vendor facts in the top-level CMakeLists.txt.
set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME "${QUILLON_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "${QUILLON_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${QUILLON_VENDOR} <${QUILLON_VENDOR_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QUILLON_DESCRIPTION} plug-in (LV2, VST3, Standalone)")
set(CPACK_PACKAGE_DESCRIPTION
    "A stereo compressor of the FET kind with pre and post tone filters, four
character curves, selectable oversampling, dry/wet mix and output level, in a
resizable editor with a gain-reduction meter and a preset browser.

This package holds the LV2 and VST3 plug-ins, the Standalone app with its menu
entry, and quillon-render, which runs audio files through the plug-in offline.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUILLON_VENDOR_URL}")
# Dependencies are what dpkg-shlibdeps finds the binaries linked against, and the
# X11 libraries JUCE loads with dlopen when a window opens, which it cannot see
# (libX11, libXext, libXcursor, libXinerama, libXrender, libXrandr, libXss).
# scripts/check-package.sh checks the libraries of an open window against them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxcursor1, libxinerama1, libxrender1, libxrandr2, libxss1")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
