# What `cmake --install` lays out, relative to the install prefix, and the two
# packages CPack makes of it (`cpack` in the build folder; scripts/package.sh):
#
#   bin/brinefall                          the program
#   bin/brinefall-make-demo                the demo game's generator (make_demo)
#   bin/rife/rife-ncnn-vulkan              the interpolation program and its model
#   bin/rife/rife-v4.6/                      folder, where the engine looks (beside itself)
#   lib/brinefall/libSDL3.so.0             SDL3, found through the run path
#                                            $ORIGIN/../lib/brinefall
#   share/applications/brinefall.desktop   desktop entry
#   share/icons/hicolor/128x128/apps/brinefall.png
#   share/doc/brinefall/                   README.md and the font licences
#
# The .deb puts this under /usr, its dependencies computed from the binaries
# by dpkg-shlibdeps; the .tar.gz holds the same folder, which runs from
# wherever it is unpacked. No path inside points back at the build or at
# /opt: SDL3 is the only library taken along, the rest is the system's.
if(BF_SANITIZE OR BF_FUZZ)
  return()
endif()

set(_bf_private_libdir lib/brinefall)

install(TARGETS brinefall RUNTIME DESTINATION bin)
set_target_properties(brinefall PROPERTIES INSTALL_RPATH "\$ORIGIN/../${_bf_private_libdir}")

# The demo game's generator, under a name that says whose it is.
install(TARGETS make_demo RUNTIME DESTINATION bin)
install(CODE [[
  set(_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(RENAME "${_bin}/make_demo" "${_bin}/brinefall-make-demo")
]])

if(TARGET rife_cv)
  install(TARGETS rife_cv RUNTIME DESTINATION bin/rife)
  install(DIRECTORY DESTINATION bin/rife/rife-v4.6)
endif()

# SDL3 under its soname (the name the program asks the loader for). The
# libraries SDL3 opens at run time (X11, ALSA, PulseAudio, GL ...) are the
# system's; the .deb recommends them.
if(TARGET SDL3::SDL3-shared)
  get_target_property(_bf_sdl_file SDL3::SDL3-shared LOCATION)
  get_target_property(_bf_sdl_configs SDL3::SDL3-shared IMPORTED_CONFIGURATIONS)
  list(GET _bf_sdl_configs 0 _bf_sdl_config)
  get_target_property(_bf_sdl_soname SDL3::SDL3-shared IMPORTED_SONAME_${_bf_sdl_config})
  get_filename_component(_bf_sdl_soname "${_bf_sdl_soname}" NAME)
  install(FILES "${_bf_sdl_file}" DESTINATION ${_bf_private_libdir} RENAME "${_bf_sdl_soname}")
endif()

# The icon is drawn by the data kit's make_icon.
set(_bf_icon "${CMAKE_BINARY_DIR}/brinefall.png")
add_custom_command(OUTPUT "${_bf_icon}" COMMAND make_icon "${_bf_icon}" 128 DEPENDS make_icon
                   COMMENT "Drawing the icon" VERBATIM)
add_custom_target(bf_icon ALL DEPENDS "${_bf_icon}")
install(FILES "${_bf_icon}" DESTINATION share/icons/hicolor/128x128/apps)
install(FILES assets/brinefall.desktop DESTINATION share/applications)
install(FILES README.md DESTINATION share/doc/brinefall)
install(FILES assets/fonts/ChakraPetch-OFL.txt assets/fonts/IBMPlexMono-OFL.txt
        DESTINATION share/doc/brinefall/fonts)

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME brinefall)
set(CPACK_PACKAGE_VENDOR Brinefall)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Plays the underwater full-motion-video rail shooter Brinefall from your own game data")
set(CPACK_PACKAGE_FILE_NAME "brinefall-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 2)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brinefall developers")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Brinefall plays the game from the .L96 archives and BF.EXE of the four\n"
       "discs, with its launcher, a vector HUD, smooth in-between video from\n"
       "motion packs and gamepad aiming. The game data is not part of this package.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What SDL3 opens at run time for a window, sound and controllers, and what
# shows its folder dialog (the first start without a folder): zenity, or a
# desktop portal with a file chooser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libx11-6, libxext6, libxcursor1, libxi6, libxrandr2, libxfixes3, libxss1, libxkbcommon0, libgl1, libegl1, libasound2, libpulse0, libudev1, libdbus-1-3, zenity | xdg-desktop-portal-gtk | xdg-desktop-portal-gnome | xdg-desktop-portal-kde")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)

set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
