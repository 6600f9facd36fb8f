#!/usr/bin/env node
'use strict';
// Stand-in of the practice server: the internal GraphQL endpoint, the admin
// endpoint, loopback discovery and a control endpoint for tests. Listens on
// 127.0.0.1 only.
const fs = require('fs');
const http = require('http');
const dgram = require('dgram');
const path = require('path');
const { createHandler } = require('graphql-http');
const bigjson = require('./lib/bigjson');
const { Store } = require('./lib/store');
const { seed } = require('./lib/seed');
const { seedGeneratedPatients } = require('./lib/generated-patients');
const { makeSchemas } = require('./lib/schema');
const { seedPatientCases, PATIENT_CASE_SWITCHES, patientCaseDefaults } = require('./lib/patient-cases');
const { seedWorkdeskCase } = require('./lib/workdesk-case');
const dicomDrop = require('./lib/dicomdrop');
const samples = require('./lib/samples');
const { deviceList } = require('./lib/dicomdevices');
const { checkDeviceSwitch, checkOrderSwitch, ensureDeviceFolders } = require('./lib/dicomdevices');

const HOST = '127.0.0.1';

const USAGE = `usage: node server.js --data DIR [options]
  --data DIR               data folder; holds the share folder "Pelvane3" (seeded on first start)
  --port N                 internal endpoint /internal/graphql (default 33010, 0 = any free port)
  --admin-port N           admin endpoint /admin/graphql (default 33011, 0 = any free port)
  --discovery-port N       answer discovery datagrams on 127.0.0.1:N (off when not given, 0 = any free port)
  --announce-ip IP         address announced in discovery replies (default 127.0.0.1)
  --discovery-reply TEXT   answer discovery with this text instead
  --api-key KEY            expected x-api-key (default: $PELVANE_API_KEY or 907318)
  --xjvtool PATH           container tool used to pack stored files (plain files without it)
  --file-transfer-port N, --local-port N   further ports reported by portInfo
  --delay FIELD=MS         delay a root field (FIELD * = every field); repeatable
  --error FIELD=TEXT       answer a root field with a GraphQL error; repeatable
  --fail-id FIELD=ID       answer a root field with a GraphQL error for that id argument only; repeatable
  --error-at FIELD=K:TEXT  answer the K-th call of a root field with a GraphQL error TEXT; repeatable
  --silent-from FIELD=K    never answer a root field from its K-th call on; repeatable
  --silent                 accept requests but never answer
  --redirect URL           answer every GraphQL request with a redirect to URL
  --request-log FILE       append each request (headers and raw body) as one JSON line
  --dicom-devices none|eight   answer dicomdevices with no device or eight (default: the seeded ones)
  --dicom-device-order listing order dicomdevices as the store's folders list (unsorted; default: seeded order)
  --seed-worklists         put sample patients on the DICOM worklists once (OPG: 1001-1006, Sensor: 1007)
  --seed-patients N        add N generated patients (ids from 200001) after the sample ones
  --seed-patient-cases     add the patient screen's cases for patient 1009 (see lib/patient-cases.js)
  --seed-workdesk-case     add ten pictures for the work desk to patient 1010 (see lib/workdesk-case.js)
Control (tests): POST /control with {"delays":{},"errors":{},"failIds":{},"silent":false,"redirect":null,"raw":null},
  ("failIds": {"deleteFile": ["70002"]} fails deleteFile for id 70002 only,
   "errorAt": {"addFile": {"13": "TEXT"}} fails the 13th addFile with TEXT, "silentFrom": {"addFile": 13} leaves
   every addFile from the 13th on unanswered; calls are counted from 1 after each reset or change of these two,
   "failFileNames": {"addFile": ["Bild2"]} fails addFile for input.fileName Bild2 only),
  "dicomDevices": "none" | "eight" | null switches the DICOM device list,
  "argDelays": {"browseFolder": {"1001": 800}} delays a root field when any argument value matches,
  "pendingImageMs": 1000 the interval of the images an imported silent job writes,
  "pendingImages": 0 the images of a job added by addDicomJob,
  "dicomDeviceOrder": "listing" | null orders it as the store's folders list,
  GET /control/requests, DELETE /control/requests, POST /control/reset,
  POST /control/dicom-drop {"patientId","device","count","mode":"rename"|"slow"|"inplace","dicomPatientId"}
  drops DICOM files made with img2dcm/dcmodify into the store (scripts/dicom-drop.sh).`;

// Sample worklists for trial runs, written once into an empty data folder's lists.
function seedWorklists(store, opts) {
  const data = store.data;
  if (Object.values(data.worklists || {}).some((l) => l.length > 0)) return;
  const devices = deviceList({ dicomDevices: opts.dicomDevices || null, dicomDeviceOrder: opts.dicomDeviceOrder || null },
    data.devices, store.dicomDir);
  const put = (name, ids) => {
    const index = devices.indexOf(name);
    if (index < 0) return;
    data.worklists[String(index)] = ids.map((id) => ({ patientId: id, docName: '', creationTimestamp: new Date().toISOString() }));
  };
  put('OPG', ['1001', '1002', '1004', '1005', '1006', '1008']);
  put('Sensor', ['1007']);
  store.save();
}

function parseArgs(argv) {
  const o = {
    data: null, port: 33010, adminPort: 33011, discoveryPort: null, announceIp: HOST,
    discoveryReply: null, apiKey: process.env.PELVANE_API_KEY || '907318', xjvtool: null,
    fileTransferPort: 33012, localPort: 33013, delays: {}, errors: {}, failIds: {}, errorAt: {}, silentFrom: {}, silent: false,
    redirect: null, requestLog: null, seedPatients: 0, seedPatientCases: false,
  };
  const need = (i) => {
    if (i + 1 >= argv.length) fail('missing value for ' + argv[i]);
    return argv[i + 1];
  };
  const int = (v, name) => {
    if (!/^\d+$/.test(v) || Number(v) > 65535) fail('invalid ' + name + ': ' + v);
    return Number(v);
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    switch (a) {
      case '--data': o.data = need(i); i++; break;
      case '--port': o.port = int(need(i), a); i++; break;
      case '--admin-port': o.adminPort = int(need(i), a); i++; break;
      case '--discovery-port': o.discoveryPort = int(need(i), a); i++; break;
      case '--announce-ip': o.announceIp = need(i); i++; break;
      case '--discovery-reply': o.discoveryReply = need(i); i++; break;
      case '--api-key': o.apiKey = need(i); i++; break;
      case '--xjvtool': o.xjvtool = need(i); i++; break;
      case '--file-transfer-port': o.fileTransferPort = int(need(i), a); i++; break;
      case '--local-port': o.localPort = int(need(i), a); i++; break;
      case '--delay': case '--error': {
        const v = need(i); i++;
        const eq = v.indexOf('=');
        if (eq <= 0) fail(a + ' needs FIELD=VALUE');
        if (a === '--delay') o.delays[v.slice(0, eq)] = int(v.slice(eq + 1), a);
        else o.errors[v.slice(0, eq)] = v.slice(eq + 1);
        break;
      }
      case '--fail-id': {
        const v = need(i); i++;
        const eq = v.indexOf('=');
        if (eq <= 0) fail(a + ' needs FIELD=ID');
        (o.failIds[v.slice(0, eq)] ||= []).push(v.slice(eq + 1));
        break;
      }
      case '--error-at': {
        // FIELD=K:TEXT answers the K-th call of FIELD with a GraphQL error TEXT
        const v = need(i); i++;
        const m = /^([^=]+)=(\d+):(.*)$/s.exec(v);
        if (!m) fail(a + ' needs FIELD=K:TEXT');
        ((o.errorAt[m[1]] ||= {}))[m[2]] = m[3];
        break;
      }
      case '--silent-from': {
        const v = need(i); i++;
        const m = /^([^=]+)=(\d+)$/.exec(v);
        if (!m) fail(a + ' needs FIELD=K');
        o.silentFrom[m[1]] = Number(m[2]);
        break;
      }
      case '--silent': o.silent = true; break;
      case '--redirect': o.redirect = need(i); i++; break;
      case '--request-log': o.requestLog = need(i); i++; break;
      case '--dicom-devices':
        try { o.dicomDevices = checkDeviceSwitch(need(i)); } catch (e) { fail(e.message); }
        i++; break;
      case '--dicom-device-order':
        try { o.dicomDeviceOrder = checkOrderSwitch(need(i)); } catch (e) { fail(e.message); }
        i++; break;
      case '--seed-worklists': o.seedWorklists = true; break;
      case '--seed-patients': {
        const v = need(i); i++;
        if (!/^\d+$/.test(v) || Number(v) > 1000000) fail('invalid --seed-patients: ' + v);
        o.seedPatients = Number(v);
        break;
      }
      case '--seed-patient-cases': o.seedPatientCases = true; break;
      case '--seed-workdesk-case': o.seedWorkdeskCase = true; break;
      case '-h': case '--help': process.stdout.write(USAGE + '\n'); process.exit(0); break;
      default: fail('unknown option ' + a);
    }
  }
  if (!o.data) fail('--data is required');
  return o;
}

function fail(msg) {
  process.stderr.write('practice-server: ' + msg + '\n' + USAGE + '\n');
  process.exit(2);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function main() {
  const opts = parseArgs(process.argv.slice(2));
  fs.mkdirSync(opts.data, { recursive: true });
  const store = new Store(opts.data, { xjvtool: opts.xjvtool });
  if (store.exists()) store.load();
  else seed(store);
  if (opts.seedPatients > 0) seedGeneratedPatients(store, opts.seedPatients);
  if (opts.seedPatientCases) seedPatientCases(store);
  if (opts.seedWorkdeskCase) seedWorkdeskCase(store);
  if (opts.seedWorklists) seedWorklists(store, opts);

  const initial = () => ({
    delays: { ...opts.delays }, errors: { ...opts.errors }, failIds: { ...opts.failIds }, silent: opts.silent,
    redirect: opts.redirect, raw: null, errorAt: { ...opts.errorAt }, silentFrom: { ...opts.silentFrom }, calls: {},
    failFileNames: {},
  });
  const control = initial();
  control.dicomDevices = opts.dicomDevices || null;
  Object.assign(control, patientCaseDefaults());
  control.dicomDeviceOrder = opts.dicomDeviceOrder || null;
  ensureDeviceFolders(store.dicomDir, control);
  const requests = [];
  const sockets = new Set();
  let adminServer = null;
  const ports = { admin: () => adminServer.address().port, fileTransfer: opts.fileTransferPort, local: opts.localPort };
  const schemas = makeSchemas(store, control, ports);

  const logRequest = (endpoint, req, body) => {
    const headers = { ...req.headers };
    const apiKeyValid = headers['x-api-key'] === opts.apiKey;
    if ('x-api-key' in headers) headers['x-api-key'] = '***';
    const entry = { endpoint, method: req.method, url: req.url, headers, apiKeyValid, body, time: Date.now() };
    requests.push(entry);
    if (requests.length > 20000) requests.shift();
    if (opts.requestLog) fs.appendFileSync(opts.requestLog, JSON.stringify(entry) + '\n');
    return apiKeyValid;
  };

  const sendJson = (res, status, obj) => {
    const body = JSON.stringify(obj);
    res.writeHead(status, { 'content-type': 'application/json; charset=utf-8', 'content-length': Buffer.byteLength(body) });
    res.end(body);
  };

  const graphqlEndpoint = (endpoint, urlPath, def) => {
    const handler = createHandler({ schema: def.schema, rootValue: def.rootValue });
    return async (req, res, body) => {
      const keyOk = logRequest(endpoint, req, body);
      if (control.silent) return; // keep the connection open, never answer
      if (control.redirect) {
        res.writeHead(307, { location: control.redirect, 'content-length': 0 });
        res.end();
        return;
      }
      if (control.raw) {
        const raw = control.raw;
        res.writeHead(raw.status || 200, { 'content-type': raw.contentType || 'application/json; charset=utf-8' });
        res.end(raw.body ?? '');
        return;
      }
      if (!keyOk) {
        sendJson(res, 401, { errors: [{ message: 'Invalid or missing x-api-key' }] });
        return;
      }
      let parsed = body;
      try { parsed = bigjson.parse(body); } catch { /* handler reports an unparsable body */ }
      const [respBody, init] = await handler({
        method: req.method, url: req.url, headers: req.headers, body: parsed, raw: req, context: undefined,
      });
      const payload = Buffer.from(respBody ?? '', 'utf8');
      res.writeHead(init.status, init.statusText, { ...init.headers, 'content-length': payload.length });
      res.end(payload);
    };
  };

  const onInternal = graphqlEndpoint('internal', '/internal/graphql', schemas.internal);
  const onAdmin = graphqlEndpoint('admin', '/admin/graphql', schemas.admin);

  const makeServer = (routes) => {
    const server = http.createServer(async (req, res) => {
      try {
        const body = await readBody(req);
        const url = req.url.split('?')[0];
        const route = routes[url];
        if (route) return await route(req, res, body);
        sendJson(res, 404, { errors: [{ message: 'Not found: ' + url }] });
      } catch (err) {
        process.stderr.write('request failed: ' + (err && err.stack) + '\n');
        if (!res.headersSent) sendJson(res, 500, { errors: [{ message: String(err && err.message) }] });
      }
    });
    server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
    return server;
  };

  const controlRoutes = {
    '/control': async (req, res, body) => {
      if (req.method === 'POST') {
        const change = body ? JSON.parse(body) : {};
        for (const k of ['delays', 'errors', 'failIds', 'silent', 'redirect', 'raw']) if (k in change) control[k] = change[k];
        if ('failFileNames' in change) control.failFileNames = change.failFileNames || {};
        if ('dicomDevices' in change) {
          try { control.dicomDevices = checkDeviceSwitch(change.dicomDevices); } catch (e) { sendJson(res, 400, { error: e.message }); return; }
          ensureDeviceFolders(store.dicomDir, control);
        }
        for (const k of PATIENT_CASE_SWITCHES) if (k in change) control[k] = change[k];
        if ('dicomDeviceOrder' in change) {
          try { control.dicomDeviceOrder = checkOrderSwitch(change.dicomDeviceOrder); } catch (e) { sendJson(res, 400, { error: e.message }); return; }
        }
        if ('errorAt' in change || 'silentFrom' in change) {
          control.errorAt = change.errorAt ?? control.errorAt;
          control.silentFrom = change.silentFrom ?? control.silentFrom;
          control.calls = {};
        }
      }
      sendJson(res, 200, control);
    },
    '/control/reset': async (req, res) => {
      Object.assign(control, initial());
      control.dicomDevices = opts.dicomDevices || null;
      Object.assign(control, patientCaseDefaults());
      control.dicomDeviceOrder = opts.dicomDeviceOrder || null;
      sendJson(res, 200, control);
    },
    '/control/dicom-drop': async (req, res, body) => {
      // {"patientId": "1003", "device": 0 | "OPG", "count": 3, "mode": "rename"|"slow"|"inplace",
      //  "dicomPatientId": "..." (the PatientID written into the files; default patientId)}
      let request;
      try {
        request = dicomDrop.check(body ? JSON.parse(body) : {}, deviceList(control, store.data.devices, store.dicomDir));
      } catch (e) { sendJson(res, 400, { error: e.message }); return; }
      try {
        const scratch = samples.scratchDir();
        try {
          const files = await dicomDrop.drop(store.dicomDir, scratch, request);
          sendJson(res, 200, { files });
        } finally { fs.rmSync(scratch, { recursive: true, force: true }); }
      } catch (e) { sendJson(res, 500, { error: String(e && e.message) }); }
    },
    '/control/requests': async (req, res) => {
      if (req.method === 'DELETE') requests.length = 0;
      sendJson(res, 200, requests);
    },
  };

  const internalServer = makeServer({ '/internal/graphql': onInternal, ...controlRoutes });
  adminServer = makeServer({ '/admin/graphql': onAdmin });

  let discovery = null;
  const listen = (server, port) => new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, HOST, () => resolve(server.address().port));
  });

  (async () => {
    const port = await listen(internalServer, opts.port);
    const adminPort = await listen(adminServer, opts.adminPort);
    let discoveryPort = null;
    if (opts.discoveryPort !== null) {
      discovery = dgram.createSocket('udp4');
      discovery.on('message', (msg, rinfo) => {
        if (msg.toString('utf8') !== '[message]') return;
        const text = opts.discoveryReply ?? `${opts.announceIp}##${port}`;
        discovery.send(Buffer.from(text, 'latin1'), rinfo.port, rinfo.address);
      });
      discoveryPort = await new Promise((resolve, reject) => {
        discovery.once('error', reject);
        discovery.bind(opts.discoveryPort, HOST, () => resolve(discovery.address().port));
      });
    }
    const info = { port, adminPort, discoveryPort, share: store.shareDir, data: store.dataDir };
    process.stdout.write('Practice server on http://' + HOST + ':' + port + '/internal/graphql, admin on port '
      + adminPort + (discoveryPort !== null ? ', discovery on udp ' + discoveryPort : '') + '\n');
    process.stdout.write('Share folder: ' + store.shareDir + '\n');
    process.stdout.write('PRACTICE_SERVER_READY ' + JSON.stringify(info) + '\n');
  })().catch((err) => {
    process.stderr.write('practice-server: cannot listen: ' + err.message + '\n');
    process.exit(1);
  });

  const stop = () => {
    for (const s of sockets) s.destroy();
    internalServer.close();
    adminServer.close();
    if (discovery) discovery.close();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  // A parent that goes away (closed stdin) ends the stand-in too.
  if (process.env.PRACTICE_SERVER_EXIT_ON_STDIN_END === '1') {
    process.stdin.on('end', stop);
    process.stdin.resume();
  }
}

main();
