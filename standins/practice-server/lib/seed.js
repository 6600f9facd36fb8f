'use strict';
// Sample data of a small practice: a dozen patients (one anonymous), four
// categories, examinations with pictures, a network folder, DICOM devices.
const fs = require('fs');
const path = require('path');
const { seedPicture } = require('./png');

const PATIENTS = [
  ['1001', 'Jürgen', 'Müller', '1961-04-12', 'MALE'],
  ['1002', 'Käthe', 'Groß', '1948-11-02', 'FEMALE'],
  ['1003', 'Björn', 'Schäfer', '1979-07-23', 'MALE'],
  ['1004', 'Sophie', 'Bäcker', '1992-01-30', 'FEMALE'],
  ['1005', 'Günther', 'Weiß', '1955-09-09', 'MALE'],
  ['1006', 'Änne', 'Köhler', '1987-03-17', 'FEMALE'],
  ['1007', 'Lukas', 'Fuchs', '2011-06-05', 'MALE'],
  ['1008', 'Zoë', 'Krüger', '2003-12-24', 'FEMALE'],
  ['1009', 'Hans-Jörg', 'Löwe', '1970-02-14', 'MALE'],
  ['1010', 'Maximilian', 'Düsterhöft', '1999-08-01', 'MALE'],
  ['1011', 'Charlotte', 'Straßburger', '1983-05-28', 'OTHER'],
  ['1012', '', 'Anonym', '1900-01-01', 'OTHER'],
];

const CATEGORIES = ['Foto', 'Röntgen', 'Intraoral', 'Dokument'];

// patient, title, time stamp, pictures as [name, category index, comment]
const EXAMINATIONS = [
  ['1001', 'Kontrolle', '2024-02-12T09:15:00', [['Front', 0, 'Ausgangsbefund'], ['OK', 2, null], ['UK', 2, '']]],
  ['1001', 'Röntgen OPG', '2024-06-03T11:40:00', [['OPG', 1, 'Übersicht "vor" Behandlung']]],
  ['1002', 'Prothetik', '2023-10-20T14:05:00', [['Seite_links', 0, null], ['Seite_rechts', 0, null]]],
  ['1003', 'Erstbefund', '2025-01-08T08:30:00', [['Bissflügel', 1, 'Karies 36?'], ['Foto', 0, null]]],
  ['1005', 'Implantat', '2024-09-17T10:00:00', [['Planung', 1, null], ['Kontrolle', 1, 'nach 3 Monaten']]],
  ['1008', 'Kieferorthopädie', '2024-11-29T16:20:00', [['Profil', 0, null], ['Modell', 2, null], ['Befund', 3, null]]],
];

// A configuration file as a client writes it for the server: every key in the
// client's order with its default, the version line left out.
const CLIENT_CONFIG_DEFAULTS = [
  ['server_ip', '127.0.0.1'], ['server_port', '33010'], ['silent_deviceindex', '0'],
  ['silent_devicename', 'Gerät'], ['gdt_exportimages', 'true'], ['gdt_silentmode', 'false'],
  ['gdt_record', 'Pelvane Untersuchung'], ['gdt_record_silent', 'Pelvane Eintrag'],
  ['gdt_record_export', 'Pelvane Nachimport'], ['gdt_deviceid', 'ALLG00'], ['gdt_exportid', 'T2MED'],
  ['gdt_exportformat', 'TIFF'], ['gdt_importfolder', 'C:/GDT/'], ['gdt_importfile', 'PVT2MD.gdt'],
  ['gdt_exportfolder', 'C:/GDT/'], ['gdt_exportfile', 'T2MDPV.gdt'], ['gdt_nameresolutionmode', 'Automatisiert'],
  ['gdt_usingCategory', 'true'], ['gdt_usingCommentary', 'true'], ['archive_imcategory', 'Foto'],
  ['archive_tscategory', 'Foto'], ['archive_dcmcategory', 'Foto'], ['archive_nwcategory', 'Foto'],
  ['archive_vgcategory', 'Foto'], ['using_downscaling', 'true'], ['using_sounds', 'true'],
  ['downscale_fromHeight', '2160'], ['downscale_toHeight', '1080'], ['importmanager_activated', 'true'],
  ['twainscanner_activated', 'true'], ['dicom_activated', 'true'], ['networkimport_activated', 'true'],
  ['videograbber_activated', 'true'], ['thumbnails_activated', 'true'], ['animations_activated', 'true'],
];

function clientConfiguration(changes) {
  return CLIENT_CONFIG_DEFAULTS.map(([k, v]) => k + '=' + (k in changes ? changes[k] : v) + '\n').join('');
}

// Stored configurations: a short one, one whose category has an umlaut (Latin-1
// in the client's file), and one whose GDT file name points out of its folder
// (a client must refuse to load it).
const CONFIGURATIONS = [
  ['Standard', 'server_ip=127.0.0.1\nserver_port=33010\n'],
  ['Röntgenraum', clientConfiguration({ archive_imcategory: 'Röntgen' })],
  ['Fehlerhaft', clientConfiguration({ gdt_importfile: '../../x.gdt' })],
];

// One file id of 25 digits shows that ids of any length survive the round trip.
const LONG_FILE_ID = '1000000000000000000000001';

function seed(store) {
  const t = '2024-01-01T08:00:00';
  const data = {
    nextIds: { folder: '5001', file: '70001', category: '11', networkFolder: '301' },
    patients: PATIENTS.map(([id, firstname, lastname, birthday, gender]) => ({
      id, firstname, lastname, birthday, gender, creationTimestamp: t, lastEditTimestamp: t,
    })),
    categories: CATEGORIES.map((name, i) => ({ id: String(i + 1), name, creationTimestamp: t, lastEditTimestamp: t })),
    folders: [],
    files: [],
    networkFolders: [{ id: '300', creationTimestamp: t, lastEditTimestamp: t, link: '//127.0.0.1/Netzwerk/Scanner' }],
    configurations: CONFIGURATIONS.map(([name, content]) => [name, content]),
    docs: ['Dr.^Anna^Zahnweiß', 'Dr. med. dent.^Paul^Krone'],
    devices: ['OPG', 'Sensor'],
    worklists: {},
    dicomJobs: [],
    sessions: [],
  };
  store.init(data);

  let pictureNo = 0;
  EXAMINATIONS.forEach(([patientId, folderName, stamp, pictures], exIndex) => {
    const folder = store.addFolder({ folderName, patientId, importTimestamp: stamp });
    pictures.forEach(([name, cat, comment], i) => {
      pictureNo += 1;
      const tmp = path.join(store.transferDir, `seed-${pictureNo}.png`);
      fs.writeFileSync(tmp, seedPicture(pictureNo));
      if (exIndex === 0 && i === 0) store.data.nextIds.file = LONG_FILE_ID;
      store.storeFile(folder, tmp, {
        fileName: name, extension: 'png', categoryId: store.data.categories[cat].id,
        comment, importTimestamp: stamp,
      });
      if (exIndex === 0 && i === 0) store.data.nextIds.file = '70001';
    });
  });
  store.save();

  // A network folder with pictures, and one received DICOM folder.
  const nf = path.join(store.dataDir, 'Netzwerk', 'Scanner');
  fs.mkdirSync(nf, { recursive: true });
  for (let i = 1; i <= 3; i++) fs.writeFileSync(path.join(nf, `Scan_${i}.png`), seedPicture(40 + i));
  const received = path.join(store.dicomDir, 'OPG', 'imagestorage', '1003');
  fs.mkdirSync(received, { recursive: true });
  fs.writeFileSync(path.join(received, 'Aufnahme_1.png'), seedPicture(77));
}

module.exports = { seed, LONG_FILE_ID, PATIENTS, clientConfiguration };
