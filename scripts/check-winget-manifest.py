#!/usr/bin/env python3
"""Checks a winget manifest (format 1.6.0, multi-file) against the installers it names.

    scripts/check-winget-manifest.py DIR INSTALLER.exe...

DIR holds the version, installer and default-locale manifests. Each must have every
field that format 1.6.0 requires, in the form it requires; each INSTALLER must be listed
for its architecture with its SHA-256. Prints what is wrong and exits 1, else 0.
"""
import hashlib
import pathlib
import re
import sys

import yaml

MANIFEST_VERSION = "1.6.0"
COMMON = ["PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion"]
REQUIRED = {
    "version": COMMON + ["DefaultLocale"],
    "installer": COMMON + ["Installers"],
    "defaultLocale": COMMON + ["PackageLocale", "Publisher", "PackageName", "License", "ShortDescription"],
}
REQUIRED_PER_INSTALLER = ["Architecture", "InstallerUrl", "InstallerSha256"]
PATTERNS = {
    "PackageIdentifier": r"[^.\s\\/:*?\"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?\"<>|\x01-\x1f]{1,32}){1,7}",
    "PackageVersion": r"[^\\/:*?\"<>|\x01-\x1f]{1,128}",
    "DefaultLocale": r"([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*",
    "PackageLocale": r"([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*",
    "InstallerSha256": r"[A-Fa-f0-9]{64}",
    "InstallerUrl": r"[Hh][Tt][Tt][Pp][Ss]?://.+",
}
LENGTHS = {"Publisher": (2, 256), "PackageName": (2, 256), "License": (3, 512), "ShortDescription": (3, 256),
           "InstallerUrl": (1, 2048)}
ARCHITECTURES = {"x86", "x64", "arm", "arm64", "neutral"}
INSTALLER_TYPES = {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa", "portable"}
ARCHITECTURE_OF = {"win32": "x86", "win64": "x64"}

problems = []


def problem(text):
    problems.append(text)


def check_fields(where, document, names):
    for name in names:
        value = document.get(name)
        if value is None or value == "" or value == []:
            problem(f"{where}: {name} is missing")
            continue
        if name in PATTERNS and not re.fullmatch(PATTERNS[name], str(value)):
            problem(f"{where}: {name} {value!r} is not of the required form")
        if name in LENGTHS and not LENGTHS[name][0] <= len(str(value)) <= LENGTHS[name][1]:
            problem(f"{where}: {name} is {len(str(value))} characters long, outside {LENGTHS[name]}")


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    folder = pathlib.Path(sys.argv[1])
    manifests = {}
    for path in sorted(folder.glob("*.yaml")):
        with open(path, encoding="utf-8") as f:
            document = yaml.safe_load(f)
        if not isinstance(document, dict):
            problem(f"{path.name}: not a mapping")
            continue
        kind = document.get("ManifestType")
        if kind not in REQUIRED:
            problem(f"{path.name}: ManifestType {kind!r} is none of {sorted(REQUIRED)}")
        elif kind in manifests:
            problem(f"{path.name}: a second {kind} manifest")
        else:
            manifests[kind] = (path.name, document)
    for kind in REQUIRED:
        if kind not in manifests:
            problem(f"{folder}: no {kind} manifest")

    for kind, (name, document) in manifests.items():
        check_fields(name, document, REQUIRED[kind])
        if str(document.get("ManifestVersion")) != MANIFEST_VERSION:
            problem(f"{name}: ManifestVersion is {document.get('ManifestVersion')!r}, not {MANIFEST_VERSION}")
    identities = {(str(d.get("PackageIdentifier")), str(d.get("PackageVersion"))) for _, d in manifests.values()}
    if len(identities) > 1:
        problem(f"the manifests name different packages: {sorted(identities)}")
    if "version" in manifests and "defaultLocale" in manifests:
        if manifests["version"][1].get("DefaultLocale") != manifests["defaultLocale"][1].get("PackageLocale"):
            problem("DefaultLocale of the version manifest is not the default-locale manifest's PackageLocale")

    listed = {}
    if "installer" in manifests:
        name, document = manifests["installer"]
        entries = document.get("Installers") or []
        for index, entry in enumerate(entries):
            where = f"{name}: Installers[{index}]"
            check_fields(where, entry, REQUIRED_PER_INSTALLER)
            kind = entry.get("InstallerType", document.get("InstallerType"))
            if kind not in INSTALLER_TYPES:
                problem(f"{where}: InstallerType {kind!r} is missing or unknown")
            elif kind != "nullsoft":
                problem(f"{where}: InstallerType is {kind}, not nullsoft")
            switches = {**(document.get("InstallerSwitches") or {}), **(entry.get("InstallerSwitches") or {})}
            if switches.get("Silent") != "/S":
                problem(f"{where}: the silent switch is {switches.get('Silent')!r}, not /S")
            if entry.get("Architecture") not in ARCHITECTURES:
                problem(f"{where}: Architecture {entry.get('Architecture')!r} is unknown")
            elif entry["Architecture"] in listed:
                problem(f"{where}: a second {entry['Architecture']} installer")
            listed[entry.get("Architecture")] = entry

    for installer in map(pathlib.Path, sys.argv[2:]):
        match = re.search(r"-(win32|win64)\.exe$", installer.name)
        arch = ARCHITECTURE_OF.get(match.group(1)) if match else None
        entry = listed.get(arch)
        if entry is None:
            problem(f"{installer.name}: no {arch} installer in the manifest")
            continue
        if not str(entry.get("InstallerUrl", "")).endswith("/" + installer.name):
            problem(f"{installer.name}: the {arch} InstallerUrl {entry.get('InstallerUrl')} names another file")
        if str(entry.get("InstallerSha256", "")).lower() != sha256(installer):
            problem(f"{installer.name}: InstallerSha256 is not the SHA-256 of the installer that was built")

    for text in problems:
        print(f"FAIL: {text}", file=sys.stderr)
    if problems:
        return 1
    print(f"winget manifest in {folder}: every required field, and the SHA-256 of {len(sys.argv) - 2} installer(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
