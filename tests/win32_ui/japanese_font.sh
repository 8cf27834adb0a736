#!/usr/bin/env bash
# The Japanese templates' font, "MS UI Gothic", in the Wine prefix $WINEPREFIX: a Japanese
# system's dialog font is proportional, as IPA P Gothic (fonts-ipafont-gothic) is, where Wine
# would otherwise take a fixed-pitch Japanese font whose Latin letters are wider.
set -euo pipefail
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "MS UI Gothic" /t REG_SZ /d IPAPGothic /f \
  </dev/null >/dev/null 2>&1
