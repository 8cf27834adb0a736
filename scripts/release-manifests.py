#!/usr/bin/env python3
"""The package managers' manifests of a release, from its two Windows installers.

    scripts/release-manifests.py --out DIR [--url-base URL] mardiko-V-win32.exe mardiko-V-win64.exe

writes DIR/winget/ (the version, installer and default-locale manifests, format 1.6.0)
and DIR/chocolatey/ (mardiko.nuspec, tools/chocolateyinstall.ps1 and
tools/chocolateyuninstall.ps1), each with the installers' SHA-256. URL-BASE is where
the installers are published; {version} in it is replaced.
"""
import argparse
import hashlib
import pathlib
import re
import sys
from xml.sax.saxutils import escape

import yaml

IDENTIFIER = "MARDIKO.MARDIKO"
PUBLISHER = "The MARDIKO developers"
HOMEPAGE = "https://mardiko.org/"
URL_BASE = "https://mardiko.org/download/{version}"
# choco pack takes the license as a URL ("use <licenseUrl> instead" of an expression).
LICENSE_URL = "https://mardiko.org/LICENSE"
SUMMARY = "Rewrites the firmware of a USB on-chip-debug adapter"
DESCRIPTION = (
    "MARDIKO rewrites the firmware of a USB on-chip-debug adapter, starter kit or flash writer that "
    "shows up as a virtual serial port, from an Intel HEX or Motorola S-record file, and asks the "
    "adapter for its firmware version. It has a window (MARDIKO.exe) and a command line (mardiko-cli.exe)."
)
ARCHITECTURES = {"win32": "x86", "win64": "x64"}
# The uninstall entry's key, which the installer writes.
PRODUCT_CODE = "MARDIKO"


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest().upper()


def installers(paths, url_base):
    found, versions = {}, set()
    for path in paths:
        match = re.fullmatch(r"mardiko-(\d+(?:\.\d+){1,3})-(win32|win64)\.exe", path.name)
        if not match:
            sys.exit(f"release-manifests: {path.name} is not named mardiko-VERSION-win32|win64.exe")
        version, system = match.groups()
        versions.add(version)
        found[ARCHITECTURES[system]] = {"path": path, "sha256": sha256(path), "name": path.name}
    if len(versions) != 1 or set(found) != set(ARCHITECTURES.values()):
        sys.exit("release-manifests: give one win32 and one win64 installer of the same version")
    version = versions.pop()
    base = url_base.format(version=version).rstrip("/")
    for entry in found.values():
        entry["url"] = f"{base}/{entry['name']}"
    return version, found


def write_yaml(path, document):
    with open(path, "w", encoding="utf-8") as f:
        yaml.safe_dump(document, f, sort_keys=False, allow_unicode=True)


def winget(out, version, found):
    out.mkdir(parents=True, exist_ok=True)
    common = {"PackageIdentifier": IDENTIFIER, "PackageVersion": version}
    write_yaml(out / f"{IDENTIFIER}.yaml",
               {**common, "DefaultLocale": "en-US", "ManifestType": "version", "ManifestVersion": "1.6.0"})
    write_yaml(out / f"{IDENTIFIER}.installer.yaml", {
        **common,
        "InstallerType": "nullsoft",
        "Scope": "machine",
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerSwitches": {"Silent": "/S", "SilentWithProgress": "/S"},
        "UpgradeBehavior": "install",
        "ElevationRequirement": "elevatesSelf",
        "ProductCode": PRODUCT_CODE,
        "Installers": [{"Architecture": arch, "InstallerUrl": entry["url"], "InstallerSha256": entry["sha256"]}
                       for arch, entry in sorted(found.items(), key=lambda item: item[0] != "x86")],
        "ManifestType": "installer",
        "ManifestVersion": "1.6.0",
    })
    write_yaml(out / f"{IDENTIFIER}.locale.en-US.yaml", {
        **common,
        "PackageLocale": "en-US",
        "Publisher": PUBLISHER,
        "PublisherUrl": HOMEPAGE,
        "PackageName": "MARDIKO",
        "PackageUrl": HOMEPAGE,
        "License": "MIT",
        "Copyright": "Copyright (C) 2012-2026 The MARDIKO developers",
        "ShortDescription": SUMMARY,
        "Description": DESCRIPTION,
        "Moniker": "mardiko",
        "Tags": ["firmware", "flash", "usb", "serial", "debug-adapter"],
        "ManifestType": "defaultLocale",
        "ManifestVersion": "1.6.0",
    })


def ps_quote(text):
    return "'" + text.replace("'", "''") + "'"


def chocolatey(out, version, found):
    tools = out / "tools"
    tools.mkdir(parents=True, exist_ok=True)
    (out / "mardiko.nuspec").write_text(f"""<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2015/06/nuspec.xsd">
  <metadata>
    <id>mardiko</id>
    <version>{escape(version)}</version>
    <title>MARDIKO</title>
    <authors>{escape(PUBLISHER)}</authors>
    <owners>{escape(PUBLISHER)}</owners>
    <projectUrl>{escape(HOMEPAGE)}</projectUrl>
    <licenseUrl>{escape(LICENSE_URL)}</licenseUrl>
    <requireLicenseAcceptance>false</requireLicenseAcceptance>
    <summary>{escape(SUMMARY)}</summary>
    <description>{escape(DESCRIPTION)}</description>
    <tags>firmware flash usb serial debug-adapter</tags>
  </metadata>
  <files>
    <file src="tools\\**" target="tools" />
  </files>
</package>
""", encoding="utf-8")
    x86, x64 = found["x86"], found["x64"]
    (tools / "chocolateyinstall.ps1").write_text(f"""$ErrorActionPreference = 'Stop'
# The NSIS installer, silently; it replaces an earlier MARDIKO of either architecture.
$packageArgs = @{{
  packageName    = $env:ChocolateyPackageName
  fileType       = 'exe'
  url            = {ps_quote(x86['url'])}
  checksum       = {ps_quote(x86['sha256'])}
  checksumType   = 'sha256'
  url64bit       = {ps_quote(x64['url'])}
  checksum64     = {ps_quote(x64['sha256'])}
  checksumType64 = 'sha256'
  silentArgs     = '/S'
  validExitCodes = @(0)
}}
Install-ChocolateyPackage @packageArgs
""", encoding="utf-8")
    (tools / "chocolateyuninstall.ps1").write_text("""$ErrorActionPreference = 'Stop'
# The uninstall entry's own quiet command (it keeps the user's settings in %APPDATA%).
[array]$keys = Get-UninstallRegistryKey -SoftwareName 'MARDIKO *'
foreach ($key in $keys) {
  $uninstaller = $key.UninstallString -replace '"', ''
  Uninstall-ChocolateyPackage -PackageName $env:ChocolateyPackageName -FileType 'exe' -SilentArgs '/S' -File $uninstaller
}
""", encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--url-base", default=URL_BASE)
    parser.add_argument("installers", nargs=2, type=pathlib.Path)
    args = parser.parse_args()
    version, found = installers(args.installers, args.url_base)
    winget(args.out / "winget", version, found)
    chocolatey(args.out / "chocolatey", version, found)
    print(f"winget and Chocolatey manifests of MARDIKO {version} in {args.out}")


if __name__ == "__main__":
    main()
