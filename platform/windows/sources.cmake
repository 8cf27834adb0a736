# Windows: the platform interface on the system's own services.
target_sources(mardiko_platform PRIVATE
  windows/os_services.cpp
  # paths in the program's encoding: UTF-8 for the command line, ANSI for the window
  windows/path_text.cpp
  windows/program_folders.cpp
  windows/port_holder_lookup.cpp
  windows/serial_port.cpp
  # remote ports: the client and its Telnet codec (shared with Linux), over Winsock
  src/remote_port.cpp
  src/telnet_codec.cpp
  windows/tcp_socket.cpp
  # discovery through "Setupapi.dll", loaded at run time; the index loop is interface_enumeration.h
  windows/adapters.cpp
  windows/settings_file.cpp
  windows/about_lines.cpp
  # COM ports of USB devices for `mardiko-cli ports`, through the device-setup services
  windows/usb_serial_devices.cpp
  windows/port_monitor.cpp
  windows/terminal.cpp
)
# The records and entry points that these files and the Wine tests share.
target_include_directories(mardiko_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows/include ${CMAKE_CURRENT_SOURCE_DIR}/src)
# GetFileVersionInfoA and friends, for the About lines; Winsock, for remote ports.
target_link_libraries(mardiko_platform PRIVATE version ws2_32)
# The host name and a firmware file's SHA-256 for production records (CNG).
target_sources(mardiko_platform PRIVATE windows/traceability.cpp)
target_link_libraries(mardiko_platform PRIVATE bcrypt)
