#!/usr/bin/env bash
# Writes a .reg file that registers device interfaces the way Windows' device setup lists
# them, for Wine's own setupapi:
#   registry.sh FILE [COMn ...]
# Each COMn becomes, in this order (interfaces enumerate in key-name order), an interface
# of the adapter's class whose symbolic link is \\.\COMn, on a USB device instance
# USB\VID_1234&PID_5678\SIMn of the Ports class, which also offers a COM port interface.
# only:COMn offers the adapter's interface alone on that USB device (no COM port
# interface), root:COMn on a device of no bus, ROOT\MARDIKO\000n, without even a port name,
# and device:COMn as COMn but with the adapter's interface under the device's own path
# (\\?\USB#VID_1234&PID_5678#SIMCOMn#{class}), as a driver registers it.
# No COMn: a file that only removes what an earlier one registered.
set -euo pipefail
file=$1
shift
adapter='{6E21B4A7-0C93-4D5F-A8E2-73F10B9C5D46}'
comport='{86E0D1E0-8089-11D0-9CE4-08003E301F73}'
ports_class='{4D36E978-E325-11CE-BFC1-08002BE10318}'
base='HKEY_LOCAL_MACHINE\System\CurrentControlSet'
{
  echo 'REGEDIT4'
  echo
  # Wine keeps the interfaces it has listed under names of its own: start afresh.
  echo "[-$base\\Control\\DeviceClasses\\$adapter]"
  echo "[-$base\\Control\\DeviceClasses\\$comport]"
  echo "[-$base\\Enum\\USB\\VID_1234&PID_5678]"
  echo "[-$base\\Enum\\ROOT\\MARDIKO]"
  echo
  n=0
  for entry in "$@"; do
    port=${entry#*:}
    kind=usb
    [ "$port" = "$entry" ] || kind=${entry%%:*}
    classes=("$adapter" "$comport")
    [ "$kind" = usb ] || [ "$kind" = device ] || classes=("$adapter")
    instance="USB\\VID_1234&PID_5678\\SIM$port"
    [ "$kind" != root ] || instance="ROOT\\MARDIKO\\000$n"
    escaped=${instance//\\/\\\\}
    echo "[$base\\Enum\\$instance]"
    echo "\"ClassGUID\"=\"$ports_class\""
    echo
    if [ "$kind" != root ]; then
      echo "[$base\\Enum\\$instance\\Device Parameters]"
      echo "\"PortName\"=\"$port\""
      echo
    fi
    for class in "${classes[@]}"; do
      key="$base\\Control\\DeviceClasses\\$class\\interface$n"
      echo "[$key]"
      echo "\"DeviceInstance\"=\"$escaped\""
      echo
      echo "[$key\\#]"
      link="\\\\\\\\.\\\\$port"
      if [ "$kind" = device ] && [ "$class" = "$adapter" ]; then
        link="\\\\\\\\?\\\\USB#VID_1234&PID_5678#SIM$port#$adapter"
      fi
      echo "\"SymbolicLink\"=\"$link\""
      echo
      echo "[$key\\#\\Control]"
      echo '"Linked"=dword:00000001'
      echo
    done
    n=$((n + 1))
  done
} | sed 's/$/\r/' >"$file"
