# The Windows program as it is installed: in <build>/bin the three programs, Qt's DLLs, the
# compiler's runtimes (copied in windows-core.cmake), the platform plugins (the Windows one, and
# offscreen for tests and scripts without a desktop) and the native style; then the installer,
# oscilloscope-setup.exe (NSIS), with `cmake --build <build> --target installer`.
set(VQ_WINDOWS_BIN ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
foreach(module Core Gui Widgets Network)
  file(COPY ${VQ_WINDOWS_QT_PREFIX}/bin/Qt6${module}.dll DESTINATION ${VQ_WINDOWS_BIN})
endforeach()
foreach(plugin platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll)
  get_filename_component(folder ${plugin} DIRECTORY)
  file(COPY ${VQ_WINDOWS_QT_PREFIX}/plugins/${plugin} DESTINATION ${VQ_WINDOWS_BIN}/${folder})
endforeach()

# What the installer puts into the program's folder, as in <build>/bin.
set(VQ_INSTALLED_FILES
  oscilloscope.exe oscilloscope-ctl.exe hestral-sim.exe
  Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll
  libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
  platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll)
find_program(VQ_MAKENSIS makensis)
if(VQ_MAKENSIS)
  set(VQ_WINDOWS_STAGE ${PROJECT_BINARY_DIR}/installer-files)
  string(REPLACE ";" "," files "${VQ_INSTALLED_FILES}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/oscilloscope.nsi.in
                 ${PROJECT_BINARY_DIR}/oscilloscope.nsi @ONLY)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/oscilloscope-setup.exe
    COMMAND ${CMAKE_COMMAND} -DBIN=${VQ_WINDOWS_BIN} -DSTAGE=${VQ_WINDOWS_STAGE}
            -DSTRIP=${CMAKE_STRIP} -DFILES=${files}
            -P ${PROJECT_SOURCE_DIR}/cmake/windows-stage.cmake
    COMMAND ${VQ_MAKENSIS} -V2 -NOCD ${PROJECT_BINARY_DIR}/oscilloscope.nsi
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    DEPENDS oscilloscope hestral-sim oscilloscope-ctl ${PROJECT_BINARY_DIR}/oscilloscope.nsi
            ${PROJECT_SOURCE_DIR}/cmake/windows-stage.cmake
    COMMENT "NSIS: oscilloscope-setup.exe"
    VERBATIM)
  add_custom_target(installer DEPENDS ${PROJECT_BINARY_DIR}/oscilloscope-setup.exe)
endif()
