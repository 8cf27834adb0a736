# Windows: the system provides the port, dynamic loading, profile, module-file and
# version-information services; only the portable helpers and the port list go here.
target_sources(mardiko_platform PRIVATE
  windows/os_services.cpp
  # COM ports of USB devices for `mardiko-cli ports`, through the device-setup services
  windows/usb_serial_devices.cpp
  # no watch for plugged-in ports yet
  windows/port_monitor.cpp
)
# GetFileVersionInfoA and friends (the About box, the version tests).
target_link_libraries(mardiko_platform PUBLIC version)
