# Linux sources of the platform layer.
target_sources(mardiko_platform PRIVATE
  # serial port, dynamic loading, last error (the port layer)
  linux/win32_file.cpp
  linux/comm_state.cpp
  linux/termios2_line.cpp
  linux/port_table.cpp
  linux/port_holders.cpp
  linux/dynamic_library.cpp
  linux/last_error.cpp
  # USB serial ports for `mardiko-cli ports`
  linux/usb_serial_devices.cpp
  # ports coming and going, for `mardiko-cli flash --watch`
  linux/port_monitor.cpp
  # private-profile (INI) services, module file name, version-information services (the window's)
  linux/profile.cpp
  linux/module_file.cpp
  linux/version_info.cpp
  # the portable helpers: files, folders, terminal, executable path
  linux/os_services.cpp
)
target_link_libraries(mardiko_platform PUBLIC ${CMAKE_DL_LIBS})
