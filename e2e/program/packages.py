"""Packages and installed copies made the way the maker's tools make them: plugin
archives by python's zipfile with an Info.plist from plistlib, bundles already on disk
as an older program left them.
"""
import os
import plistlib
import zipfile

MARKER = "mervanto-tarn-version.txt"


def info_plist(name, version):
    return plistlib.dumps({"CFBundleName": name, "CFBundleExecutable": name, "CFBundlePackageType": "BNDL",
                           "CFBundleIdentifier": f"com.mervantoaudio.vst3.{name.lower()}",
                           "CFBundleShortVersionString": version, "CFBundleVersion": version})


def plugin_archive(path, name, version, payload_bytes):
    """<name>.vst3 with its Info.plist and `payload_bytes` of incompressible code."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(f"{name}.vst3/Contents/Info.plist", info_plist(name, version))
        # Stored: random bytes do not compress, and deflating them only costs time.
        code = zipfile.ZipInfo(f"{name}.vst3/Contents/x86_64-linux/{name}.so")
        code.compress_type = zipfile.ZIP_STORED
        with z.open(code, "w", force_zip64=True) as f:
            left = payload_bytes
            while left > 0:
                block = os.urandom(min(left, 1 << 20))
                f.write(block)
                left -= len(block)
    return path


def installed_bundle(vst3, name, version):
    """A copy placed by an earlier version of the program: bundle, plist and marker."""
    contents = os.path.join(vst3, f"{name}.vst3", "Contents")
    os.makedirs(os.path.join(contents, "x86_64-linux"), exist_ok=True)
    with open(os.path.join(contents, "Info.plist"), "wb") as f:
        f.write(info_plist(name, version))
    with open(os.path.join(contents, "x86_64-linux", f"{name}.so"), "wb") as f:
        f.write(b"older build")
    with open(os.path.join(contents, MARKER), "w") as f:
        f.write(version)
