'use strict';
// Extra sample data for the patient screen (switch --seed-patient-cases), all
// for patient 1009 (Hans-Jörg Löwe), who holds nothing in the default seed:
// an examination whose images are all deleted, two examinations of one title,
// img10/img2/img1 stored at one time (one with a long comment), and a pending
// silent DICOM job with three images for the reference "20250501---103000".
//
// Pending jobs: importDicomJob answers the job's image count as `filescount`
// and then writes and registers one image per `control.pendingImageMs`
// (1000 by default) into the new examination's folder.
const fs = require('fs');
const path = require('path');
const { seedPicture } = require('./png');

const CASES_PATIENT = '1009';
const CASES_REFERENCE = '20250501---103000';
const LONG_COMMENT = 'Befund nach Rücksprache mit dem Labor: leichte Verfärbung an 11 und 21, '
  + 'Kontrolle in sechs Monaten empfohlen, Patient über Putztechnik aufgeklärt, '
  + 'Aufnahme zur Dokumentation vor der Bleaching-Behandlung';

// title, time stamp, pictures as [name, visible, comment]
const CASE_EXAMINATIONS = [
  ['Alle gelöscht', '2025-01-15T09:00:00', [['Alt_1', false, null], ['Alt_2', false, null]]],
  ['Kontrolle', '2025-02-01T10:00:00', [['Kontrolle_A', true, null]]],
  ['Kontrolle', '2025-03-01T10:00:00', [['Kontrolle_B', true, null], ['Kontrolle_C', true, 'zweite Kontrolle']]],
  ['Serie', '2025-04-01T10:00:00', [['img10', true, null], ['img2', true, null], ['img1', true, LONG_COMMENT]]],
];

function seedPatientCases(store) {
  if (store.data.patientCasesSeeded) return;
  let no = 200;
  for (const [folderName, stamp, pictures] of CASE_EXAMINATIONS) {
    const folder = store.addFolder({ folderName, patientId: CASES_PATIENT, importTimestamp: stamp });
    for (const [fileName, visible, comment] of pictures) {
      no += 1;
      const tmp = path.join(store.transferDir, `case-${no}.png`);
      fs.writeFileSync(tmp, seedPicture(no));
      const rec = store.storeFile(folder, tmp, {
        fileName, extension: 'png', categoryId: store.data.categories[0].id, comment, importTimestamp: stamp,
      });
      if (!visible) rec.isVisible = false;
    }
  }
  store.data.dicomJobs.push({ patientId: CASES_PATIENT, deviceIndex: 0, silentTimeStamp: CASES_REFERENCE, images: 3 });
  store.data.patientCasesSeeded = true;
  store.save();
}

// "yyyyMMdd---HHmmss" as the local ISO time the examination gets, else null.
function referenceToTimestamp(reference) {
  const m = /^(\d{4})(\d{2})(\d{2})---(\d{2})(\d{2})(\d{2})$/.exec(reference || '');
  return m ? `${m[1]}-${m[2]}-${m[3]}T${m[4]}:${m[5]}:${m[6]}` : null;
}

// Writes and registers `count` images into the folder, one per interval.
function fillPendingFolder(store, control, folder, count) {
  let written = 0;
  const interval = Math.max(10, Number(control.pendingImageMs) || 1000);
  const timer = setInterval(() => {
    written += 1;
    try {
      const tmp = path.join(store.transferDir, `pending-${folder.id}-${written}.png`);
      fs.writeFileSync(tmp, seedPicture(300 + written));
      // Stored and packed beside the share's folder first, so that the folder only
      // ever shows whole images, one entry each; then moved in and registered.
      const staging = { id: folder.id, patientId: '.staging-' + folder.patientId };
      const rec = store.storeFile(staging, tmp, {
        fileName: 'DICOM_' + written, extension: 'png', categoryId: store.data.categories[0].id,
        comment: null, importTimestamp: folder.creationTimestamp,
      });
      const staged = store.storedPath(rec);
      const final = path.join(store.folderDir(folder), path.basename(staged));
      fs.renameSync(staged, final);
      fs.rmSync(store.folderDir(staging), { recursive: true, force: true });
      rec.stored = path.relative(store.shareDir, final).split(path.sep).join('/');
      store.save();
    } catch (err) {
      process.stderr.write('pending image not written: ' + err.message + '\n');
    }
    if (written >= count) clearInterval(timer);
  }, interval);
}

// The largest delay that `control.argDelays[field]` names for any value of the
// arguments (nested inputs included), e.g. {"browseFolder": {"1001": 800}}.
function argumentDelay(control, field, args) {
  const table = control.argDelays && control.argDelays[field];
  if (!table || !args) return 0;
  let delay = 0;
  const visit = (v) => {
    if (v === null || v === undefined) return;
    if (typeof v === 'object') { Object.values(v).forEach(visit); return; }
    const ms = table[String(v)];
    if (ms !== undefined) delay = Math.max(delay, Number(ms) || 0);
  };
  visit(args);
  return delay;
}

// The control switches of these cases and their values after a reset.
const PATIENT_CASE_SWITCHES = ['argDelays', 'pendingImageMs', 'pendingImages'];
function patientCaseDefaults() {
  return { argDelays: {}, pendingImageMs: 1000, pendingImages: 0 };
}

module.exports = {
  seedPatientCases, PATIENT_CASE_SWITCHES, patientCaseDefaults, referenceToTimestamp, fillPendingFolder, argumentDelay,
  CASES_PATIENT, CASES_REFERENCE, LONG_COMMENT,
};
