# Windows: the platform interface on the system's own services.
target_sources(mardiko_platform PRIVATE
  windows/os_services.cpp
  windows/program_folders.cpp
  windows/port_watch.cpp
  windows/serial_port.cpp
  # discovery through "Setupapi.dll", loaded at run time; the index loop is interface_enumeration.h
  windows/adapters.cpp
  windows/settings_file.cpp
  windows/about_lines.cpp
  # COM ports of USB devices for `mardiko-cli ports`, through the device-setup services
  windows/usb_serial_devices.cpp
  windows/port_monitor.cpp
)
# The records and entry points that these files and the Wine tests share.
target_include_directories(mardiko_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows/include)
# GetFileVersionInfoA and friends, for the About lines.
target_link_libraries(mardiko_platform PRIVATE version)
