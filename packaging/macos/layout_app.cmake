# Lays out the macOS app bundle and its zip (cmake -P, run by the macos_app target of
# packaging/macos/bundle.cmake):
#   <OUT_DIR>/<APP_NAME>.app/Contents/
#     Info.plist            INFO_PLIST (generated from Info.plist.in)
#     PkgInfo               "APPL????"
#     MacOS/<exe name>      EXECUTABLE (never stripped: the seal covers its bytes)
#     Resources/AppIcon.icns ICON
#     Resources/resources/  RESOURCES, the studio build staged beside the executable
#     _CodeSignature/CodeResources  the seal: every resource's hash
#   <OUT_DIR>/<APP_NAME>.entitlements  ENTITLEMENTS, for signing with a Developer ID
#   <OUT_DIR>/<ZIP_NAME>    the sealed app zipped with its modes and links kept (zip -y)
# The whole app is sealed ad hoc before it is zipped, with the hardened runtime and
# ENTITLEMENTS: SIGNER "codesign" is Apple's (on a Mac), anything else the path of a program
# taking rcodesign's arguments (scripts/rcodesign.sh). Nested code is signed first, then the
# main executable, whose signature binds Info.plist and CodeResources. A Developer ID
# signature replaces this one later (docs/macos-first-hour.md).
foreach(var EXECUTABLE INFO_PLIST ICON RESOURCES ENTITLEMENTS OUT_DIR APP_NAME ZIP_NAME SIGNER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "layout_app.cmake: ${var} is not set")
  endif()
endforeach()

set(app "${OUT_DIR}/${APP_NAME}.app")
file(REMOVE_RECURSE "${app}" "${OUT_DIR}/${ZIP_NAME}")
file(MAKE_DIRECTORY "${app}/Contents/MacOS" "${app}/Contents/Resources")
# file(COPY) keeps the executable's mode.
file(COPY "${EXECUTABLE}" DESTINATION "${app}/Contents/MacOS")
file(COPY_FILE "${INFO_PLIST}" "${app}/Contents/Info.plist")
file(WRITE "${app}/Contents/PkgInfo" "APPL????")
file(COPY_FILE "${ICON}" "${app}/Contents/Resources/AppIcon.icns")
file(COPY "${RESOURCES}" DESTINATION "${app}/Contents/Resources")
file(COPY_FILE "${ENTITLEMENTS}" "${OUT_DIR}/${APP_NAME}.entitlements")

if(SIGNER STREQUAL "codesign")
  set(seal codesign --force --deep --sign - --options runtime --timestamp=none
                    --entitlements "${ENTITLEMENTS}" "${app}")
else()
  # rcodesign signs a bundle's nested code before the bundle itself.
  set(seal "${SIGNER}" sign --code-signature-flags runtime
                       --entitlements-xml-file "${ENTITLEMENTS}" "${app}")
endif()
execute_process(COMMAND ${seal} RESULT_VARIABLE sealed OUTPUT_VARIABLE seal_output
                ERROR_VARIABLE seal_output)
if(NOT sealed EQUAL 0)
  message(FATAL_ERROR "sealing ${app} failed (${sealed}):\n${seal_output}")
endif()

# -y stores links as links, -X leaves out the extra attributes of this file system; modes are
# kept by zip itself. Only the app goes in, named as it is.
execute_process(COMMAND zip -q -r -y -X "${ZIP_NAME}" "${APP_NAME}.app"
                WORKING_DIRECTORY "${OUT_DIR}" RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "zip of ${app} failed: ${zipped}")
endif()
