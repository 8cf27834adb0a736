# Linux sources of the platform layer (owned by the platform code).
target_sources(mardiko_platform PRIVATE
  linux/win32_file.cpp
)
target_link_libraries(mardiko_platform PUBLIC ${CMAKE_DL_LIBS})
