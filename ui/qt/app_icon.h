#pragma once

#include <QIcon>

namespace mardiko {

// Icon 128, the application icon: the 32x32 and 16x16 pictures of
// resources/make_icon.py.
QIcon LoadAppIcon();

}  // namespace mardiko
