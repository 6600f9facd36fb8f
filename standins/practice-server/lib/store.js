'use strict';
// The stand-in's data: one JSON file in the data folder plus the share
// folder "Pelvane3" beside it (TRANSFER, ARCHIV with the stored files, DICOM).
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const SHARE_NAME = 'Pelvane3';

function now() {
  return new Date().toISOString().replace('Z', '');
}

class ServerError extends Error {}

class Store {
  constructor(dataDir, options = {}) {
    this.dataDir = path.resolve(dataDir);
    this.shareDir = path.join(this.dataDir, SHARE_NAME);
    this.transferDir = path.join(this.shareDir, 'TRANSFER');
    this.archiveDir = path.join(this.shareDir, 'ARCHIV');
    this.dicomDir = path.join(this.shareDir, 'DICOM');
    this.file = path.join(this.dataDir, 'practice-server.json');
    this.shareHost = options.shareHost || '127.0.0.1';
    this.xjvtool = options.xjvtool || null;
    this.data = null;
  }

  exists() {
    return fs.existsSync(this.file);
  }

  load() {
    this.data = JSON.parse(fs.readFileSync(this.file, 'utf8'));
    this.ensureFolders();
  }

  init(data) {
    this.data = data;
    this.ensureFolders();
    this.save();
  }

  ensureFolders() {
    for (const d of [this.transferDir, this.archiveDir, this.dicomDir]) fs.mkdirSync(d, { recursive: true });
    for (const device of this.data.devices) {
      fs.mkdirSync(path.join(this.dicomDir, device, 'imagestorage'), { recursive: true });
    }
  }

  save() {
    const tmp = this.file + '.tmp';
    fs.writeFileSync(tmp, JSON.stringify(this.data, null, 1));
    fs.renameSync(tmp, this.file);
  }

  nextId(kind) {
    const next = BigInt(this.data.nextIds[kind]);
    this.data.nextIds[kind] = (next + 1n).toString();
    return next.toString();
  }

  // A path below the share written the way the server names it: a UNC path.
  unc(absolute) {
    const rel = path.relative(this.shareDir, absolute).split(path.sep).join('\\');
    return '\\\\' + this.shareHost + '\\' + SHARE_NAME + (rel ? '\\' + rel : '');
  }

  // --- patients
  patient(id) {
    return this.data.patients.find((p) => p.id === id) || null;
  }

  requirePatient(id) {
    const p = this.patient(id);
    if (!p) throw new ServerError('Patient #' + id + ' does not exist');
    return p;
  }

  addPatient(input) {
    if (this.patient(input.id)) throw new ServerError('Patient #' + input.id + ' already exists');
    const t = now();
    const p = {
      id: input.id, firstname: input.firstname, lastname: input.lastname,
      birthday: input.birthday, gender: input.gender, creationTimestamp: t, lastEditTimestamp: t,
    };
    this.data.patients.push(p);
    this.save();
    return p;
  }

  // --- folders and files
  folder(id) {
    return this.data.folders.find((f) => f.id === id) || null;
  }

  fileRecord(id) {
    return this.data.files.find((f) => f.id === id) || null;
  }

  category(id) {
    return this.data.categories.find((c) => c.id === id) || null;
  }

  folderDir(folder) {
    return path.join(this.archiveDir, folder.patientId, folder.id);
  }

  addFolder({ folderName, patientId, importTimestamp }) {
    this.requirePatient(patientId);
    const t = now();
    const f = {
      id: this.nextId('folder'), patientId, folderName,
      creationTimestamp: importTimestamp || t, lastEditTimestamp: t,
    };
    fs.mkdirSync(this.folderDir(f), { recursive: true });
    this.data.folders.push(f);
    this.save();
    return f;
  }

  // Stores `source` (moved) as the content of a new file record; packs it
  // into an XJV container when the container tool is at hand.
  storeFile(folder, source, { fileName, extension, categoryId, comment, importTimestamp }) {
    const id = this.nextId('file');
    const dir = this.folderDir(folder);
    fs.mkdirSync(dir, { recursive: true });
    let stored = path.join(dir, id + '.' + extension);
    fs.renameSync(source, stored);
    if (this.xjvtool) {
      try {
        execFileSync(this.xjvtool, ['encrypt', stored], { cwd: dir, stdio: 'pipe', timeout: 30000 });
        const packed = path.join(dir, id + '.xjv');
        if (fs.existsSync(packed)) stored = packed;
      } catch (err) {
        process.stderr.write('container tool failed: ' + err.message + '\n');
      }
    }
    const rec = {
      id, folderId: folder.id, fileName, extension, categoryId, comment: comment ?? null,
      creationTimestamp: importTimestamp || now(), isVisible: true,
      stored: path.relative(this.shareDir, stored).split(path.sep).join('/'),
    };
    this.data.files.push(rec);
    this.save();
    return rec;
  }

  storedPath(file) {
    return path.join(this.shareDir, ...file.stored.split('/'));
  }
}

function checkPlainName(value, what) {
  if (typeof value !== 'string' || value === '' || /[\/\\\0]/.test(value) || value === '.' || value === '..') {
    throw new ServerError('Invalid ' + what + ': ' + JSON.stringify(value));
  }
}

module.exports = { Store, ServerError, SHARE_NAME, now, checkPlainName };
