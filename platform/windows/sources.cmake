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
  # "Setupapi.dll", loaded at run time, for the one walk of the serial ports that
  # discovery, `ports` and the watch share; the index loop is interface_enumeration.h
  windows/setup_api.cpp
  windows/adapters.cpp
  # whether a port opens, for `mardiko-cli ports`
  windows/port_access.cpp
  windows/settings_file.cpp
  windows/about_lines.cpp
  windows/port_monitor.cpp
  windows/terminal.cpp
  # the console's code page for the command line's UTF-8
  windows/console_text.cpp
)
# The Windows-only interface (windows_utf8.h) and the records and entry points that
# these files and the Wine tests share.
target_include_directories(mardiko_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/windows/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
# GetFileVersionInfoA and friends, for the About lines; Winsock, for remote ports.
target_link_libraries(mardiko_platform PRIVATE version ws2_32)
# The host name and a firmware file's SHA-256 for production records (CNG).
target_sources(mardiko_platform PRIVATE windows/traceability.cpp)
target_link_libraries(mardiko_platform PRIVATE bcrypt)
