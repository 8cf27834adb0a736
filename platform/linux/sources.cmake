# Linux sources of the platform layer.
target_sources(mardiko_platform PRIVATE
  # the serial port: exclusive open, lock files and other holders (one look at /proc, kept while
  # inotify tells of no other open), termios2, time-outs
  linux/serial_port.cpp
  linux/port_holders.cpp
  linux/opener_census.cpp
  linux/port_holder_lookup.cpp
  linux/termios2_line.cpp
  # remote ports: the client and its Telnet codec (shared with Windows), over TCP
  src/remote_port.cpp
  src/telnet_codec.cpp
  linux/tcp_socket.cpp
  # udev: the one walk of the serial ports (the adapters among them) and the watch for
  # ports coming and going
  linux/udev.cpp
  linux/adapters.cpp
  linux/port_monitor.cpp
  # who may open a port and who holds it, for `mardiko-cli ports`
  linux/port_access.cpp
  # the window's settings file and About lines
  linux/settings_file.cpp
  # the file-writing steps that the settings file and os_services.cpp share
  linux/file_writing.cpp
  linux/about_lines.cpp
  # files, folders, terminal, executable path, interrupts
  linux/os_services.cpp
  linux/terminal.cpp
  linux/program_folders.cpp
)
# The install prefix's bin is a system folder of programs too.
set_source_files_properties(linux/program_folders.cpp PROPERTIES
  COMPILE_DEFINITIONS "MARDIKO_INSTALL_FULL_BINDIR=\"${CMAKE_INSTALL_FULL_BINDIR}\"")
# libudev's headers only: the library itself is loaded at run time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(UDEV REQUIRED libudev)
target_include_directories(mardiko_platform PRIVATE ${UDEV_INCLUDE_DIRS} ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(mardiko_platform PUBLIC ${CMAKE_DL_LIBS} PRIVATE mardiko_version)
# The host name and a firmware file's SHA-256 for production records (libsodium).
target_sources(mardiko_platform PRIVATE linux/traceability.cpp)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(mardiko_platform PRIVATE PkgConfig::SODIUM)
