# Lays out the macOS app bundle and its zip (cmake -P, run by the macos_app target of
# packaging/macos/bundle.cmake):
#   <OUT_DIR>/<APP_NAME>.app/Contents/
#     Info.plist            INFO_PLIST (generated from Info.plist.in)
#     PkgInfo               "APPL????"
#     MacOS/<exe name>      EXECUTABLE, as the linker wrote and signed it (never stripped after)
#     Resources/AppIcon.icns ICON
#     Resources/resources/  RESOURCES, the studio build staged beside the executable
#   <OUT_DIR>/<APP_NAME>.entitlements  ENTITLEMENTS, for signing with a Developer ID
#   <OUT_DIR>/<ZIP_NAME>    the app zipped with its modes and links kept (zip -y)
foreach(var EXECUTABLE INFO_PLIST ICON RESOURCES ENTITLEMENTS OUT_DIR APP_NAME ZIP_NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "layout_app.cmake: ${var} is not set")
  endif()
endforeach()

set(app "${OUT_DIR}/${APP_NAME}.app")
file(REMOVE_RECURSE "${app}" "${OUT_DIR}/${ZIP_NAME}")
file(MAKE_DIRECTORY "${app}/Contents/MacOS" "${app}/Contents/Resources")
# file(COPY) keeps the executable's mode and bytes: the linker's ad-hoc signature covers them.
file(COPY "${EXECUTABLE}" DESTINATION "${app}/Contents/MacOS")
file(COPY_FILE "${INFO_PLIST}" "${app}/Contents/Info.plist")
file(WRITE "${app}/Contents/PkgInfo" "APPL????")
file(COPY_FILE "${ICON}" "${app}/Contents/Resources/AppIcon.icns")
file(COPY "${RESOURCES}" DESTINATION "${app}/Contents/Resources")
file(COPY_FILE "${ENTITLEMENTS}" "${OUT_DIR}/${APP_NAME}.entitlements")

# -y stores links as links, -X leaves out the extra attributes of this file system; modes are
# kept by zip itself. Only the app goes in, named as it is.
execute_process(COMMAND zip -q -r -y -X "${ZIP_NAME}" "${APP_NAME}.app"
                WORKING_DIRECTORY "${OUT_DIR}" RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "zip of ${app} failed: ${zipped}")
endif()
