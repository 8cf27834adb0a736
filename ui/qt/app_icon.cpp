/*
 * Builds the application icon from two pictures, so that Qt can choose between them by size.
 */
#include "app_icon.h"

#include <QPixmap>

#include "resources/icon128_16.xpm"
#include "resources/icon128_32.xpm"

namespace mardiko {

QIcon LoadAppIcon() {
  QIcon icon;
  icon.addPixmap(QPixmap(icon128_32_xpm));
  icon.addPixmap(QPixmap(icon128_16_xpm));
  return icon;
}

}  // namespace mardiko
