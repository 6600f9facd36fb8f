'use strict';
// The two schemas of the practice server (internal and admin endpoint) and
// their resolvers over the Store.
const fs = require('fs');
const path = require('path');
const { buildSchema, Kind, GraphQLError } = require('graphql');
const { BIG_MARK } = require('./bigjson');
const { ServerError, now, checkPlainName } = require('./store');
const { deviceList } = require('./dicomdevices');
const { referenceToTimestamp, fillPendingFolder, argumentDelay } = require('./patient-cases');

const COMMON_SDL = `
"Integer of any length; read from a JSON number or a string of digits, answered as text."
scalar Long

type Category { id: String! name: String! creationTimestamp: String lastEditTimestamp: String }
`;

const INTERNAL_SDL = COMMON_SDL + `
type Session { sessionKey: String! }
type Gender { gender: String }
type Patient {
  id: String!
  firstname: String!
  lastname: String!
  birthday: String
  gender: Gender
  creationTimestamp: String
  lastEditTimestamp: String
}
type FileInfo { creationTimestamp: String extension: String transferLink: String syslink: String }
type ExaminationFolder {
  id: String!
  creationTimestamp: String
  lastEditTimestamp: String
  folderName: String
  syslink: String
  filescount: Int
}
type ExaminationFile {
  id: String!
  creationTimestamp: String
  isVisible: Boolean
  fileName: String
  extension: String
  syslink: String
  comment: String
  folder: ExaminationFolder
  category: Category
}
type NetworkFolder { id: String! creationTimestamp: String lastEditTimestamp: String link: String! }

input BrowseFolderInput { patientId: String! }
input BrowseFileInput { folder: String! }
input AddPatientInput { id: Long! firstname: String! lastname: String! gender: String birthday: String }
input AddFolderInput { folderName: String! patientId: Long! importTimestamp: String }
input AddFileInput {
  folderId: Long! fileName: String! extension: String! categoryId: Long! comment: String importTimestamp: String
}
input AddNetworkFolderInput { link: String! }

type Query {
  currentStatus: Boolean
  portInfo: String
  createSession: Session
  sendHeartbeat(sessionKey: Long!): Boolean
  endSession(sessionKey: Long!): Boolean
  readFile(id: Long!, usingDataShare: Boolean): FileInfo
  readPatient(id: Long!): Patient
  browsePatient: [Patient!]!
  browseFolder(input: BrowseFolderInput!): [ExaminationFolder!]!
  browseFile(input: BrowseFileInput!): [ExaminationFile!]!
  browseFilesForCategory(patientId: Long!, categoryId: Long!): [ExaminationFile!]!
  browseNetworkFolder: [NetworkFolder!]!
  gatherClientConfigurations: [String!]!
  loadClientConfiguration(configurationName: String!): String
  saveClientConfiguration(configurationName: String!, configurationContent: String!): Boolean
  replaceClientConfiguration(configurationName: String!, configurationContent: String!): Boolean
  deleteClientConfiguration(configurationName: String!): Boolean
  addPatientToWorklist(id: Long!, deviceIndex: Int!, docName: String!): Boolean
  removePatientFromWorklist(id: Long!, deviceIndex: Int!): Boolean
  worklist(deviceIndex: Int!): [Patient!]!
  currentMJL(deviceIndex: Int!): [String!]!
  addDicomJob(id: Long!, deviceIndex: Int!, silentTimeStamp: String!): Boolean
  removeDicomJob(id: Long!, deviceIndex: Int!): Boolean
  checkDicomJob(patientId: Long!, silentTimeStamp: String!): Int
  importDicomJob(patientId: Long!, silentTimeStamp: String!, deviceIndex: Int!): ExaminationFolder
  deleteDicomImage(fileName: String!, patientId: Long!, deviceIndex: Int!): Boolean
  deleteDicomFolder(patientId: Long!, deviceIndex: Int!): Boolean
  addDoc(name: String!): Boolean
  availableDocs: [String!]!
  dicomdevices: [String!]!
  fetchDicomStore: String
}

type Mutation {
  addPatient(input: AddPatientInput!): Patient
  convertAnonymizedPatient(id: Long!, firstname: String!, lastname: String!, birthday: String!, gendername: String!): Patient
  renamePatient(id: Long!, firstName: String!, lastName: String!): Boolean
  editFolderTimestamp(id: String!, timestamp: String!): Boolean
  deleteFile(id: Long!): ExaminationFile
  restoreFile(id: Long!): ExaminationFile
  addFolder(input: AddFolderInput!): ExaminationFolder
  addFile(input: AddFileInput!): ExaminationFile
  addNetworkFolder(input: AddNetworkFolderInput!): NetworkFolder
  deleteNetworkFolder(id: Long!): NetworkFolder
}
`;

const ADMIN_SDL = COMMON_SDL + `
input AddCategoryInput { name: String! }
type Query { browseCategory: [Category!]! }
type Mutation { addCategory(input: AddCategoryInput!): Category }
`;

// The server keeps an import time as a date and answers with ISO-8601 text,
// whatever form the client sent: milliseconds since the epoch (a picture's
// own time) or "dd.MM.yyyy HH:mm" (the examination's time stamp, local time).
// Other text is kept as it came.
function storedTimestamp(text) {
  if (typeof text !== 'string') return text;
  if (/^\d{1,15}$/.test(text)) return new Date(Number(text)).toISOString();
  const m = /^(\d{2})\.(\d{2})\.(\d{4}) (\d{2}):(\d{2})$/.exec(text);
  return m ? `${m[3]}-${m[2]}-${m[1]}T${m[4]}:${m[5]}:00` : text;
}

function normaliseLong(text) {
  const m = /^(-?)0*(\d+)$/.exec(text);
  if (!m) return null;
  const digits = m[2];
  return digits === '0' ? '0' : m[1] + digits;
}

function setupLong(schema) {
  const t = schema.getType('Long');
  t.serialize = (v) => String(v);
  t.parseValue = (v) => {
    if (typeof v === 'number') {
      if (!Number.isSafeInteger(v)) throw new GraphQLError('Long cannot represent non-integer value: ' + v);
      return String(v);
    }
    if (typeof v === 'string') {
      const raw = v.startsWith(BIG_MARK) ? v.slice(BIG_MARK.length) : v;
      const n = normaliseLong(raw);
      if (n !== null) return n;
    }
    throw new GraphQLError('Long cannot represent value: ' + JSON.stringify(v));
  };
  t.parseLiteral = (ast) => {
    if (ast.kind === Kind.INT || ast.kind === Kind.STRING) {
      const n = normaliseLong(ast.value);
      if (n !== null) return n;
    }
    throw new GraphQLError('Long cannot represent literal');
  };
  return schema;
}

function makeSchemas(store, control, ports) {
  const internal = setupLong(buildSchema(INTERNAL_SDL));
  const admin = setupLong(buildSchema(ADMIN_SDL));
  const d = () => store.data;

  const patientView = (p) => p && ({
    id: p.id, firstname: p.firstname, lastname: p.lastname, birthday: p.birthday,
    gender: { gender: p.gender }, creationTimestamp: p.creationTimestamp, lastEditTimestamp: p.lastEditTimestamp,
  });
  const categoryView = (c) => c && ({ ...c });
  const folderView = (f) => f && ({
    id: f.id, creationTimestamp: f.creationTimestamp, lastEditTimestamp: f.lastEditTimestamp,
    folderName: f.folderName, syslink: store.unc(store.folderDir(f)),
    filescount: d().files.filter((x) => x.folderId === f.id && x.isVisible).length,
  });
  const fileView = (x) => x && ({
    id: x.id, creationTimestamp: x.creationTimestamp, isVisible: x.isVisible, fileName: x.fileName,
    extension: x.extension, syslink: store.unc(store.storedPath(x)), comment: x.comment,
    folder: folderView(store.folder(x.folderId)), category: categoryView(store.category(x.categoryId)),
  });
  const nfView = (n) => n && ({ ...n });

  // A job is registered with the time part HHmmss of the silent start; the
  // patient screen asks with the examination reference yyyyMMdd---HHmmss.
  const jobTime = (t) => { const s = String(t); const at = s.lastIndexOf('---'); return at < 0 ? s : s.slice(at + 3); };
  const sameJobTime = (registered, asked) => jobTime(registered) === jobTime(asked);
  const deviceDir = (index) => {
    const name = deviceList(control, d().devices, store.dicomDir)[index];
    if (name === undefined) throw new ServerError('No DICOM device #' + index);
    return path.join(store.dicomDir, name);
  };
  const worklistOf = (index) => {
    deviceDir(index);
    const key = String(index);
    if (!d().worklists[key]) d().worklists[key] = [];
    return d().worklists[key];
  };
  const changed = (v) => { store.save(); return v; };

  const internalRoot = {
    currentStatus: () => true,
    portInfo: () => `${ports.admin()}#${ports.fileTransfer}#${ports.local}`,
    createSession: () => {
      const key = String(BigInt(Date.now()) * 1000n + BigInt(Math.floor(Math.random() * 1000)));
      d().sessions.push(key);
      return changed({ sessionKey: key });
    },
    sendHeartbeat: ({ sessionKey }) => d().sessions.includes(sessionKey),
    endSession: ({ sessionKey }) => {
      const known = d().sessions.includes(sessionKey);
      d().sessions = d().sessions.filter((k) => k !== sessionKey);
      return changed(known);
    },
    readFile: ({ id }) => {
      const x = store.fileRecord(id);
      if (!x) throw new ServerError('File #' + id + ' does not exist');
      const syslink = store.unc(store.storedPath(x));
      return { creationTimestamp: x.creationTimestamp, extension: x.extension, transferLink: syslink, syslink };
    },
    readPatient: ({ id }) => patientView(store.patient(id)),
    browsePatient: () => d().patients.map(patientView),
    browseFolder: ({ input }) => {
      const pid = normaliseLong(input.patientId);
      if (pid === null) throw new ServerError('Invalid patient id ' + JSON.stringify(input.patientId));
      return d().folders.filter((f) => f.patientId === pid).map(folderView);
    },
    browseFile: ({ input }) => {
      const fid = normaliseLong(input.folder);
      if (fid === null) throw new ServerError('Invalid folder id ' + JSON.stringify(input.folder));
      return d().files.filter((x) => x.folderId === fid).map(fileView);
    },
    browseFilesForCategory: ({ patientId, categoryId }) => {
      const folders = new Set(d().folders.filter((f) => f.patientId === patientId).map((f) => f.id));
      return d().files.filter((x) => folders.has(x.folderId) && x.categoryId === categoryId).map(fileView);
    },
    browseNetworkFolder: () => d().networkFolders.map(nfView),
    gatherClientConfigurations: () => d().configurations.map(([name]) => name),
    loadClientConfiguration: ({ configurationName }) => {
      const e = d().configurations.find(([n]) => n === configurationName);
      if (!e) throw new ServerError('Configuration ' + configurationName + ' does not exist');
      return e[1];
    },
    saveClientConfiguration: ({ configurationName, configurationContent }) => {
      if (d().configurations.some(([n]) => n === configurationName)) {
        throw new ServerError('Diese Bezeichnung wurde bereits vergeben: ' + configurationName);
      }
      d().configurations.push([configurationName, configurationContent]);
      return changed(true);
    },
    replaceClientConfiguration: ({ configurationName, configurationContent }) => {
      const e = d().configurations.find(([n]) => n === configurationName);
      if (!e) return false;
      e[1] = configurationContent;
      return changed(true);
    },
    deleteClientConfiguration: ({ configurationName }) => {
      const before = d().configurations.length;
      d().configurations = d().configurations.filter(([n]) => n !== configurationName);
      return changed(d().configurations.length !== before);
    },
    addPatientToWorklist: ({ id, deviceIndex, docName }) => {
      store.requirePatient(id);
      const list = worklistOf(deviceIndex);
      if (list.some((e) => e.patientId === id)) return false;
      list.push({ patientId: id, docName, creationTimestamp: now() });
      return changed(true);
    },
    removePatientFromWorklist: ({ id, deviceIndex }) => {
      const list = worklistOf(deviceIndex);
      const rest = list.filter((e) => e.patientId !== id);
      d().worklists[String(deviceIndex)] = rest;
      return changed(rest.length !== list.length);
    },
    worklist: ({ deviceIndex }) => worklistOf(deviceIndex).map((e) => {
      const p = store.patient(e.patientId) || { id: e.patientId, firstname: '', lastname: '', birthday: '' };
      return { ...patientView(p), creationTimestamp: e.creationTimestamp };
    }),
    currentMJL: ({ deviceIndex }) => {
      deviceDir(deviceIndex);
      return d().dicomJobs.filter((j) => j.deviceIndex === deviceIndex).map((j) => {
        const p = store.patient(j.patientId);
        const name = p ? p.lastname + ', ' + p.firstname : 'Unbekannt';
        return '#' + j.patientId + ' - ' + name + ' - ' + j.silentTimeStamp;
      });
    },
    addDicomJob: ({ id, deviceIndex, silentTimeStamp }) => {
      deviceDir(deviceIndex);
      store.requirePatient(id);
      if (d().dicomJobs.some((j) => j.patientId === id && j.deviceIndex === deviceIndex)) return false;
      const job = { patientId: id, deviceIndex, silentTimeStamp };
      if (Number(control.pendingImages) > 0) job.images = Number(control.pendingImages);
      d().dicomJobs.push(job);
      return changed(true);
    },
    removeDicomJob: ({ id, deviceIndex }) => {
      const before = d().dicomJobs.length;
      d().dicomJobs = d().dicomJobs.filter((j) => !(j.patientId === id && j.deviceIndex === deviceIndex));
      return changed(d().dicomJobs.length !== before);
    },
    checkDicomJob: ({ patientId, silentTimeStamp }) => {
      const job = d().dicomJobs.find((j) => j.patientId === patientId && sameJobTime(j.silentTimeStamp, silentTimeStamp));
      return job ? job.deviceIndex : -1;
    },
    importDicomJob: ({ patientId, silentTimeStamp, deviceIndex }) => {
      const job = d().dicomJobs.find((j) => j.patientId === patientId && sameJobTime(j.silentTimeStamp, silentTimeStamp)
        && j.deviceIndex === deviceIndex);
      if (!job) return { id: '-1', creationTimestamp: now(), lastEditTimestamp: now(), folderName: '', filescount: 0, syslink: '' };
      d().dicomJobs = d().dicomJobs.filter((j) => j !== job);
      const folder = store.addFolder({ folderName: 'DICOM ' + deviceList(control, d().devices, store.dicomDir)[deviceIndex], patientId,
        importTimestamp: job.images ? (referenceToTimestamp(silentTimeStamp) || now()) : now() });
      if (!job.images) return folderView(folder);
      // The images arrive on the share after the answer, which names how many will come.
      fillPendingFolder(store, control, folder, job.images);
      return { ...folderView(folder), filescount: job.images };
    },
    deleteDicomImage: ({ fileName, patientId, deviceIndex }) => {
      checkPlainName(fileName, 'file name');
      // The client names a received file by its name without the last
      // extension; a name given whole still matches that one file.
      const folder = path.join(deviceDir(deviceIndex), 'imagestorage', patientId);
      const exact = path.join(folder, fileName);
      if (fs.existsSync(exact) && fs.lstatSync(exact).isFile()) { fs.rmSync(exact); return true; }
      const entries = fs.existsSync(folder) ? fs.readdirSync(folder, { withFileTypes: true }) : [];
      const matches = entries.filter((e) => e.isFile() && e.name.replace(/\.[^.]*$/, '') === fileName);
      if (matches.length === 0) throw new ServerError('File ' + fileName + ' does not exist');
      if (matches.length > 1) throw new ServerError('File name ' + fileName + ' is ambiguous');
      fs.rmSync(path.join(folder, matches[0].name));
      return true;
    },
    deleteDicomFolder: ({ patientId, deviceIndex }) => {
      const p = path.join(deviceDir(deviceIndex), 'imagestorage', patientId);
      if (!fs.existsSync(p)) return false;
      fs.rmSync(p, { recursive: true, force: true });
      return true;
    },
    addDoc: ({ name }) => {
      if (d().docs.includes(name)) return false;
      d().docs.push(name);
      return changed(true);
    },
    availableDocs: () => d().docs.slice(),
    dicomdevices: () => deviceList(control, d().devices, store.dicomDir),
    fetchDicomStore: () => store.unc(store.dicomDir),

    // mutations
    addPatient: ({ input }) => patientView(store.addPatient(input)),
    convertAnonymizedPatient: ({ id, firstname, lastname, birthday, gendername }) => {
      const p = store.requirePatient(id);
      if (!(p.firstname === '' && p.lastname === 'Anonym')) throw new ServerError('Patient #' + id + ' is not anonymous');
      Object.assign(p, { firstname, lastname, birthday, gender: gendername, lastEditTimestamp: now() });
      return changed(patientView(p));
    },
    renamePatient: ({ id, firstName, lastName }) => {
      const p = store.requirePatient(id);
      Object.assign(p, { firstname: firstName, lastname: lastName, lastEditTimestamp: now() });
      return changed(true);
    },
    editFolderTimestamp: ({ id, timestamp }) => {
      const f = store.folder(normaliseLong(id) ?? '');
      if (!f) throw new ServerError('Examination folder #' + id + ' does not exist');
      Object.assign(f, { creationTimestamp: timestamp, lastEditTimestamp: now() });
      return changed(true);
    },
    deleteFile: ({ id }) => {
      const x = store.fileRecord(id);
      if (!x) throw new ServerError('File #' + id + ' does not exist');
      x.isVisible = false;
      return changed(fileView(x));
    },
    restoreFile: ({ id }) => {
      const x = store.fileRecord(id);
      if (!x) throw new ServerError('File #' + id + ' does not exist');
      x.isVisible = true;
      return changed(fileView(x));
    },
    addFolder: ({ input }) => folderView(store.addFolder({ ...input, importTimestamp: storedTimestamp(input.importTimestamp) })),
    addFile: ({ input }) => {
      const folder = store.folder(input.folderId);
      if (!folder) throw new ServerError('Examination folder #' + input.folderId + ' does not exist');
      if (!store.category(input.categoryId)) throw new ServerError('Category #' + input.categoryId + ' does not exist');
      checkPlainName(input.fileName, 'file name');
      if (!/^[A-Za-z0-9]{1,10}$/.test(input.extension)) throw new ServerError('Invalid extension ' + JSON.stringify(input.extension));
      const source = path.join(store.transferDir, input.fileName + '.' + input.extension);
      if (!fs.existsSync(source)) throw new ServerError('File ' + input.fileName + '.' + input.extension + ' not found in TRANSFER');
      return fileView(store.storeFile(folder, source, { ...input, importTimestamp: storedTimestamp(input.importTimestamp) }));
    },
    addNetworkFolder: ({ input }) => {
      if (d().networkFolders.some((n) => n.link === input.link)) throw new ServerError('Network folder already exists');
      const t = now();
      const n = { id: store.nextId('networkFolder'), creationTimestamp: t, lastEditTimestamp: t, link: input.link };
      d().networkFolders.push(n);
      return changed(nfView(n));
    },
    deleteNetworkFolder: ({ id }) => {
      const n = d().networkFolders.find((x) => x.id === id);
      if (!n) throw new ServerError('Network folder #' + id + ' does not exist');
      d().networkFolders = d().networkFolders.filter((x) => x !== n);
      return changed(nfView(n));
    },
  };

  const adminRoot = {
    browseCategory: () => d().categories.map(categoryView),
    addCategory: ({ input }) => {
      const t = now();
      const c = { id: store.nextId('category'), name: input.name, creationTimestamp: t, lastEditTimestamp: t };
      d().categories.push(c);
      return changed(categoryView(c));
    },
  };

  return {
    internal: { schema: internal, rootValue: wrapRoot(internalRoot, control) },
    admin: { schema: admin, rootValue: wrapRoot(adminRoot, control) },
  };
}

// Every root field first honours the switches (delay, error, failing ids) and reports the
// stand-in's own refusals the way the real server words them.
function wrapRoot(root, control) {
  const wrapped = {};
  for (const [field, impl] of Object.entries(root)) {
    wrapped[field] = async (args) => {
      // Calls are counted per field (from 1) since the last reset or change of these switches.
      const calls = control.calls || (control.calls = {});
      const call = (calls[field] = (calls[field] || 0) + 1);
      const silentFrom = control.silentFrom && control.silentFrom[field];
      if (silentFrom && call >= silentFrom) return new Promise(() => {}); // never answered
      const errorAt = control.errorAt && control.errorAt[field];
      if (errorAt && errorAt[call] !== undefined) throw new GraphQLError(String(errorAt[call]));
      const delay = control.delays[field] ?? control.delays['*'];
      if (delay) await new Promise((r) => setTimeout(r, delay));
      const argDelay = argumentDelay(control, field, args);
      if (argDelay) await new Promise((r) => setTimeout(r, argDelay));
      const injected = control.errors[field] ?? control.errors['*'];
      if (injected !== undefined) throw new GraphQLError(injected);
      const failing = control.failIds && control.failIds[field];
      if (Array.isArray(failing) && args && args.id !== undefined && failing.map(String).includes(String(args.id))) {
        throw new GraphQLError('Exception while fetching data (/' + field + ') : refused for #' + args.id);
      }
      const failingNames = control.failFileNames && control.failFileNames[field];
      const fileName = args && args.input && args.input.fileName;
      if (Array.isArray(failingNames) && fileName !== undefined && failingNames.map(String).includes(String(fileName))) {
        throw new GraphQLError('Exception while fetching data (/' + field + ') : refused for ' + fileName);
      }
      try {
        return await impl(args);
      } catch (err) {
        if (err instanceof ServerError) {
          throw new GraphQLError('Exception while fetching data (/' + field + ') : ' + err.message);
        }
        throw err;
      }
    };
  }
  return wrapped;
}

module.exports = { makeSchemas, INTERNAL_SDL, ADMIN_SDL, normaliseLong };
