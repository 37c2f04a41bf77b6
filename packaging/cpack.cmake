# The Debian package: everything `cmake --install` puts in place, below /usr, with its
# dependencies found by dpkg-shlibdeps from the programs' shared libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VQ_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Veltrane)
set(CPACK_PACKAGE_CONTACT ${VQ_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-trace oscilloscope for a neural-signal acquisition system")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VQ_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VQ_PROJECT_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description below the summary line; CPack indents it and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The oscilloscope attaches to the acquisition application through its shared
memory, follows the 30 kS/s stream and shows two traces: sweep or scroll
display, edge and spike triggering, 300 s of browsable history, a power
spectrum, display filters, averaging, measurements, cursors, exports to CSV,
WAV and PNG, and an audio monitor.

oscilloscope-ctl scripts it through a local socket; hestral-sim simulates
the acquisition application, or replays recordings, on machines without the
instrument; hestral-bridge publishes the stream over ZeroMQ, which
hestral-sim plays on another machine.")
include(CPack)
