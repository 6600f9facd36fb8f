#pragma once

#include <QString>

// Whether a client watches a DICOM device: its watcher keeps the empty file
// "device.lock" in the device's folder of the DICOM store on the share,
// Volumes::share() + "/DICOM/" + device name + "/device.lock".
//
// Device names come from the server. A name that could leave the DICOM
// folder (empty, ".", "..", or holding "/", "\" or NUL) names no folder: it
// has no lock path and never counts as in use.
class DicomDeviceLock {
public:
    // True when the name is one plain folder name inside the DICOM folder.
    static bool isSafeDeviceName(const QString& name);
    // The DICOM folder of the share, Volumes::share() + "/DICOM".
    static QString dicomFolder();
    // The lock file of that device, or an empty text for an unsafe name.
    static QString lockFilePath(const QString& deviceName);
    // A synchronous existence test of the lock file; false for an unsafe name.
    static bool isDeviceInUse(const QString& deviceName);

    static constexpr const char* lockFileName = "device.lock";
};
