'use strict';
// Sample data of a small practice: a dozen patients (one anonymous), four
// categories, examinations with pictures, a network folder, DICOM devices.
const fs = require('fs');
const path = require('path');
const { makePng, seedPicture } = require('./png');
const samples = require('./samples');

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
  seedNetworkFolderExtras(nf);
  const received = path.join(store.dicomDir, 'OPG', 'imagestorage', '1003');
  fs.mkdirSync(received, { recursive: true });
  fs.writeFileSync(path.join(received, 'Aufnahme_1.png'), seedPicture(77));

  seedEveryKind(store);
}

// The network folder's awkward cases beside its three scans: sub-folders
// (one with a folder inside, which the client never shows), "Thumbs.db"
// (skipped) and "X.DB" (listed), a DICOM file, a file without a suffix.
const NETWORK_SUBFOLDERS = [
  ['Behandlung 1', ['Befund_A.png', 'Befund_B.png', 'Befund_C.png']],
  ['Behandlung 1/Archiv', ['Alt.png']],
  ['Behandlung 2', ['Kontrolle.png', 'Thumbs.db']],
];

function seedNetworkFolderExtras(nf) {
  let no = 50;
  for (const [folder, files] of NETWORK_SUBFOLDERS) {
    const dir = path.join(nf, folder);
    fs.mkdirSync(dir, { recursive: true });
    for (const name of files) {
      no += 1;
      fs.writeFileSync(path.join(dir, name), name.endsWith('.db') ? Buffer.from('thumbnail cache\n') : seedPicture(no));
    }
  }
  fs.writeFileSync(path.join(nf, 'Thumbs.db'), Buffer.from('thumbnail cache\n'));
  fs.writeFileSync(path.join(nf, 'X.DB'), Buffer.from('eine Datenbank\n'));
  fs.writeFileSync(path.join(nf, 'Notiz'), Buffer.from('ohne Endung\n'));
  const scratch = samples.scratchDir();
  try {
    fs.writeFileSync(path.join(nf, 'Aufnahme.dcm'), samples.makeDicom(W, H, () => [200, 200, 200], scratch));
  } catch (err) {
    process.stderr.write('network DICOM sample not made: ' + err.message + '\n');
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

// Patient 1006 holds a file of every kind that a practice stores, each a
// picture of one colour (named in KIND_FILES), plus the awkward cases: a
// ".jpg" that is no picture, a stored file gone from the share, names with
// "/" and "..", a deleted file, and "Front" in two examinations.
const W = 160;
const H = 120;
const KIND_FILES = [
  // fileName, extension, how it is made, colour
  ['Front', 'jpg', 'jpeg', [200, 40, 40]],
  ['Gedreht', 'jpg', 'jpeg-exif6', null], // left half green, right half blue, shown turned a quarter clockwise
  ['Oberkiefer', 'png', 'png', [40, 160, 160]],
  ['Scan', 'tiff', 'tiff', [160, 40, 160]],
  ['Animation', 'gif', 'gif', [230, 160, 30]],
  ['Modern', 'webp', 'webp', [30, 90, 200]],
  ['Alt', 'bmp', 'bmp', [120, 200, 60]],
  ['Aufnahme', 'dcm', 'dicom', [220, 220, 220]],
  ['Befundbericht', 'PDF', 'pdf', null],
  ['Kaputt', 'jpg', 'garbage', null],
  ['Verschwunden', 'png', 'missing', [90, 90, 90]],
  ['Röntgen/links', 'png', 'png', [60, 60, 200]],
  ['..', 'png', 'png', [200, 200, 60]],
  ['Gelöscht', 'png', 'deleted', [140, 70, 20]],
];
const GREEN = [40, 160, 40];
const BLUE = [40, 40, 200];

function sampleBytes(kind, colour, scratch) {
  const flat = () => colour;
  switch (kind) {
    case 'jpeg': return samples.makeJpeg(W, H, flat, scratch);
    case 'jpeg-exif6':
      return samples.withExifOrientation(samples.makeJpeg(W, H, (x) => (x < W / 2 ? GREEN : BLUE), scratch), 6);
    case 'tiff': return samples.makeTiff(W, H, flat);
    case 'gif': return samples.makeGif(W, H, [colour, [0, 0, 0], [255, 255, 255], [0, 0, 0]], () => 0);
    case 'webp': return samples.makeWebp(W, H, colour);
    case 'bmp': return samples.makeBmp(W, H, flat);
    case 'dicom': return samples.makeDicom(W, H, flat, scratch);
    case 'pdf': return samples.makePdf('Befundbericht');
    case 'garbage': return Buffer.from('Dies ist kein Bild, nur Text mit der Endung .jpg\n', 'utf8');
    default: return makePng(W, H, flat);
  }
}

function seedEveryKind(store) {
  const scratch = samples.scratchDir();
  try {
    const folder = store.addFolder({ folderName: 'Alle Formate', patientId: '1006', importTimestamp: '2025-02-10T10:00:00' });
    for (const [fileName, extension, kind, colour] of KIND_FILES) {
      let bytes;
      try {
        bytes = sampleBytes(kind, colour, scratch);
      } catch (err) {
        process.stderr.write('sample ' + fileName + ' not made: ' + err.message + '\n');
        continue;
      }
      const tmp = path.join(store.transferDir, 'sample.' + extension);
      fs.writeFileSync(tmp, bytes);
      const rec = store.storeFile(folder, tmp, {
        fileName, extension, categoryId: store.data.categories[extension === 'PDF' ? 3 : 0].id,
        comment: null, importTimestamp: '2025-02-10T10:00:00',
      });
      if (kind === 'missing') fs.rmSync(store.storedPath(rec));
      if (kind === 'deleted') rec.isVisible = false;
    }
    const second = store.addFolder({ folderName: 'Nachkontrolle', patientId: '1006', importTimestamp: '2025-03-10T10:00:00' });
    const tmp = path.join(store.transferDir, 'sample.png');
    fs.writeFileSync(tmp, makePng(W, H, () => [250, 120, 180]));
    store.storeFile(second, tmp, {
      fileName: 'Front', extension: 'png', categoryId: store.data.categories[0].id, comment: null,
      importTimestamp: '2025-03-10T10:00:00',
    });
    store.save();
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

module.exports = { seed, NETWORK_SUBFOLDERS, LONG_FILE_ID, PATIENTS, KIND_FILES, clientConfiguration };
