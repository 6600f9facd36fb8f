'use strict';
// Drops DICOM files into the store as the server's DICOM side does when a
// device sends images: <store>/<device>/imagestorage/<patient id>/. Each
// file is made with DCMTK (img2dcm from a picture, PatientID and PatientName
// set by dcmodify), so a test can check by PatientID which patient a file
// belongs to.
//
// Modes: "rename" writes beside the folder and renames each file in (it
// arrives whole), "slow" writes each file in place in chunks over about a
// second, "inplace" writes each file at once.
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const samples = require('./samples');

const MODES = ['rename', 'slow', 'inplace'];

function check(request, devices) {
  if (!request || typeof request !== 'object') throw new Error('dicomDrop needs an object');
  const patientId = String(request.patientId ?? '');
  if (!/^\d+$/.test(patientId)) throw new Error('dicomDrop.patientId must be digits');
  const count = Number(request.count ?? 1);
  if (!Number.isInteger(count) || count < 1 || count > 1000) throw new Error('dicomDrop.count must be 1..1000');
  const mode = request.mode ?? 'rename';
  if (!MODES.includes(mode)) throw new Error('dicomDrop.mode must be one of ' + MODES.join(', '));
  let device = request.device ?? 0;
  if (typeof device === 'number') {
    if (!Number.isInteger(device) || device < 0 || device >= devices.length) throw new Error('No DICOM device #' + device);
    device = devices[device];
  } else if (!devices.includes(device)) {
    throw new Error('No DICOM device ' + JSON.stringify(device));
  }
  const dicomPatientId = String(request.dicomPatientId ?? patientId);
  const prefix = String(request.prefix ?? 'Aufnahme');
  if (!/^[A-Za-z0-9_.-]{1,40}$/.test(prefix)) throw new Error('dicomDrop.prefix must be a plain name');
  return { patientId, count, mode, device, dicomPatientId, prefix };
}

function makeFile(scratch, index, dicomPatientId) {
  const pixel = (x, y) => [(40 * index + x) % 256, (90 + 30 * index + y) % 256, 160];
  const dcm = path.join(scratch, `drop-${process.pid}-${Date.now()}-${index}.dcm`);
  fs.writeFileSync(dcm, samples.makeDicom(64, 48, pixel, scratch));
  execFileSync('dcmodify', ['-nb', '-i', `(0010,0020)=${dicomPatientId}`, '-i', `(0010,0010)=Patient^${dicomPatientId}`, dcm],
    { stdio: 'pipe', timeout: 30000 });
  const bytes = fs.readFileSync(dcm);
  fs.rmSync(dcm, { force: true });
  return bytes;
}

// Writes the files; resolves with their paths once all are in place.
async function drop(dicomDir, scratch, request) {
  const folder = path.join(dicomDir, request.device, 'imagestorage', request.patientId);
  fs.mkdirSync(folder, { recursive: true });
  const staging = path.join(dicomDir, request.device, '.incoming');
  fs.mkdirSync(staging, { recursive: true });
  const stamp = Date.now();
  const written = [];
  for (let i = 1; i <= request.count; i++) {
    const name = `${request.prefix}_${stamp}_${i}.dcm`;
    const target = path.join(folder, name);
    const bytes = makeFile(scratch, i, request.dicomPatientId);
    if (request.mode === 'rename') {
      const temp = path.join(staging, name);
      fs.writeFileSync(temp, bytes);
      fs.renameSync(temp, target);
    } else if (request.mode === 'inplace') {
      fs.writeFileSync(target, bytes);
    } else {
      const fd = fs.openSync(target, 'w');
      const chunks = 8;
      const size = Math.ceil(bytes.length / chunks);
      for (let c = 0; c < chunks; c++) {
        fs.writeSync(fd, bytes, c * size, Math.min(size, bytes.length - c * size));
        await new Promise((r) => setTimeout(r, 120));
      }
      fs.closeSync(fd);
    }
    written.push(target);
  }
  return written;
}

module.exports = { MODES, check, drop };
