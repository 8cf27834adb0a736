#pragma once

#include "platform/guid_text.h"

// The udev property that marks a tty as a device interface of a class; its value
// is the class GUID in registry form (GuidText). The udev rules set it, the
// device-setup module and `mardiko-cli ports` read it.
inline constexpr const char* kInterfaceClassProperty = "MARDIKO_INTERFACE_CLASS";
