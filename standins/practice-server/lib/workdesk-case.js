'use strict';
// Extra sample data for the work desk (switch --seed-workdesk-case): patient
// 1010 (Maximilian Düsterhöft), who holds nothing in the default seed, gets
// the examination "Lichttisch" with ten pictures of 640 x 480, "Tisch_01" to
// "Tisch_10". Each is one clear colour (WORKDESK_COLOURS, in order) with a
// white square in its top left corner, so turns and mirrors can be told
// apart on a screenshot.
const fs = require('fs');
const path = require('path');
const { makePng } = require('./png');

const WORKDESK_PATIENT = '1010';
const WORKDESK_TITLE = 'Lichttisch';
const WORKDESK_W = 640;
const WORKDESK_H = 480;
const WORKDESK_COLOURS = [
  [200, 40, 40], [40, 160, 40], [40, 40, 200], [200, 160, 30], [160, 40, 160],
  [30, 160, 160], [120, 80, 40], [230, 110, 20], [90, 90, 90], [20, 90, 60],
];

function workdeskPicture(colour) {
  const mark = WORKDESK_H / 4;
  return makePng(WORKDESK_W, WORKDESK_H, (x, y) => (x < mark && y < mark ? [255, 255, 255] : colour));
}

function seedWorkdeskCase(store) {
  if (store.data.workdeskCaseSeeded) return;
  const stamp = '2025-05-20T09:30:00';
  const folder = store.addFolder({ folderName: WORKDESK_TITLE, patientId: WORKDESK_PATIENT, importTimestamp: stamp });
  WORKDESK_COLOURS.forEach((colour, i) => {
    const name = 'Tisch_' + String(i + 1).padStart(2, '0');
    const tmp = path.join(store.transferDir, `workdesk-${i + 1}.png`);
    fs.writeFileSync(tmp, workdeskPicture(colour));
    store.storeFile(folder, tmp, {
      fileName: name, extension: 'png', categoryId: store.data.categories[0].id, comment: null, importTimestamp: stamp,
    });
  });
  store.data.workdeskCaseSeeded = true;
  store.save();
}

module.exports = { seedWorkdeskCase, WORKDESK_PATIENT, WORKDESK_TITLE, WORKDESK_COLOURS, WORKDESK_W, WORKDESK_H };
