# The macOS app bundle's metadata, written into the build folder on every system so its test
# runs here too: <build>/macos/Info.plist from the same identity as the Linux desktop entry,
# and the code-signing entitlements beside it. A macOS build points the bundle target at them:
#   set_target_properties(vantle-studio PROPERTIES MACOSX_BUNDLE ON
#                         MACOSX_BUNDLE_INFO_PLIST ${ZEFRA_MACOS_INFO_PLIST})
#   codesign --options runtime --entitlements ${ZEFRA_MACOS_ENTITLEMENTS} ...
# The bundle layout and the signing steps are in docs/macos-bundle.md.
include(${CMAKE_CURRENT_LIST_DIR}/../identity.cmake)

zefra_read_setting(kAppIdentifier ZEFRA_APP_ID)
zefra_read_setting(kProductName ZEFRA_PRODUCT_NAME)
# The executable src/shell/CMakeLists.txt builds (the bundle test compares the two).
set(ZEFRA_EXECUTABLE vantle-studio)
# The app's icon with every size the Finder and a Retina Dock ask for (icons/AppIcon.icns,
# drawn by icons/generate_icons.py --app-icon), copied into Contents/Resources.
set(ZEFRA_BUNDLE_ICON AppIcon.icns)
set(ZEFRA_BUNDLE_BUILD "${PROJECT_VERSION}" CACHE STRING
    "CFBundleVersion of the macOS bundle (a build number; the release version by default)")
# ZEFRA_MACOS_MINIMUM, the oldest macOS the bundle starts on (cmake/macos_minimum.cmake, from
# settings.h): also the link target of the macOS build and the shell's own check.
include(${PROJECT_SOURCE_DIR}/cmake/macos_minimum.cmake)

set(ZEFRA_MACOS_INFO_PLIST ${CMAKE_BINARY_DIR}/macos/Info.plist)
set(ZEFRA_MACOS_ENTITLEMENTS ${CMAKE_BINARY_DIR}/macos/app.entitlements)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${ZEFRA_MACOS_INFO_PLIST} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/app.entitlements ${ZEFRA_MACOS_ENTITLEMENTS} COPYONLY)

# The app bundle and its zip, in <build>/package-macos/, whenever the shell is built for macOS
# (make check-macos; make package-macos copies the zip to the top of the checkout).
if(APPLE AND TARGET vantle-studio)
  set(ZEFRA_MACOS_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package-macos)
  set(ZEFRA_MACOS_ZIP "${ZEFRA_PRODUCT_NAME}-${PROJECT_VERSION}-macos-arm64.zip")
  string(REPLACE " " "-" ZEFRA_MACOS_ZIP "${ZEFRA_MACOS_ZIP}")
  # The seal (packaging/macos/layout_app.cmake): Apple's codesign on a Mac, elsewhere the
  # pinned rcodesign, built into the machine's tool cache on first use.
  if(CMAKE_HOST_APPLE)
    set(ZEFRA_MACOS_SIGNER codesign)
  else()
    set(ZEFRA_MACOS_SIGNER ${PROJECT_SOURCE_DIR}/scripts/rcodesign.sh)
  endif()
  add_custom_target(macos_app ALL
    COMMAND ${CMAKE_COMMAND}
            -DEXECUTABLE=$<TARGET_FILE:vantle-studio>
            -DINFO_PLIST=${ZEFRA_MACOS_INFO_PLIST}
            -DICON=${PROJECT_SOURCE_DIR}/icons/${ZEFRA_BUNDLE_ICON}
            -DRESOURCES=${ZEFRA_STAGE_DIR}/resources
            -DENTITLEMENTS=${ZEFRA_MACOS_ENTITLEMENTS}
            -DOUT_DIR=${ZEFRA_MACOS_PACKAGE_DIR}
            "-DAPP_NAME=${ZEFRA_PRODUCT_NAME}"
            -DZIP_NAME=${ZEFRA_MACOS_ZIP}
            -DSIGNER=${ZEFRA_MACOS_SIGNER}
            -P ${CMAKE_CURRENT_LIST_DIR}/layout_app.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/layout_app.cmake
            ${PROJECT_SOURCE_DIR}/scripts/rcodesign-requirements.txt
    COMMENT "Laying out ${ZEFRA_PRODUCT_NAME}.app and ${ZEFRA_MACOS_ZIP}"
    VERBATIM)
  add_dependencies(macos_app vantle-studio zefra_studio_build)
endif()
