'use strict';
// The switch of the DICOM device list for tests: `dicomdevices` answers the
// seeded devices (null), none ('none') or eight ('eight'). The eight keep the
// seeded two first and sort by name in list order, so a device's index is its
// folder's position in the DICOM store's listing as well.
const fs = require('fs');
const path = require('path');

const EIGHT = ['OPG', 'Sensor', 'Sensor 2', 'Sensor 3', 'Sensor 4', 'Sensor 5', 'Sensor 6', 'Sensor 7'];

function checkDeviceSwitch(value) {
  if (value === null || value === 'none' || value === 'eight') return value;
  throw new Error('dicomDevices must be "none", "eight" or null, not ' + JSON.stringify(value));
}

function deviceList(control, seeded) {
  if (control.dicomDevices === 'none') return [];
  if (control.dicomDevices === 'eight') return EIGHT.slice();
  return seeded.slice();
}

// Device folders (with "imagestorage") for every device of the switched list.
function ensureDeviceFolders(dicomDir, control) {
  for (const name of deviceList(control, [])) fs.mkdirSync(path.join(dicomDir, name, 'imagestorage'), { recursive: true });
}

module.exports = { EIGHT, checkDeviceSwitch, deviceList, ensureDeviceFolders };
