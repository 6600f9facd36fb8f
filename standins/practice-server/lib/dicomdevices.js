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

function deviceList(control, seeded, dicomDir) {
  let names;
  if (control.dicomDevices === 'none') names = [];
  else if (control.dicomDevices === 'eight') names = EIGHT.slice();
  else names = seeded.slice();
  if (control.dicomDeviceOrder === 'listing' && dicomDir) return inListingOrder(names, dicomDir);
  return names;
}

// The switch "dicomDeviceOrder": "listing" orders the devices as the file
// system lists their folders in the store (unsorted, as a real server finds
// them), which is how the client counts device indexes. Off by default.
function checkOrderSwitch(value) {
  if (value === null || value === 'listing') return value;
  throw new Error('dicomDeviceOrder must be "listing" or null, not ' + JSON.stringify(value));
}

function inListingOrder(names, dicomDir) {
  const listed = [];
  let dir = null;
  try {
    dir = fs.opendirSync(dicomDir);
    for (let e = dir.readSync(); e !== null; e = dir.readSync()) {
      if (e.isDirectory() && names.includes(e.name)) listed.push(e.name);
    }
  } catch (err) {
    return names;
  } finally {
    if (dir) try { dir.closeSync(); } catch (e) { /* closed */ }
  }
  for (const n of names) if (!listed.includes(n)) listed.push(n);
  return listed;
}

// Device folders (with "imagestorage") for every device of the switched list.
function ensureDeviceFolders(dicomDir, control) {
  for (const name of deviceList(control, [])) fs.mkdirSync(path.join(dicomDir, name, 'imagestorage'), { recursive: true });
}

module.exports = { EIGHT, checkDeviceSwitch, checkOrderSwitch, deviceList, ensureDeviceFolders };
