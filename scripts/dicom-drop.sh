#!/bin/sh
# Lets the practice-server stand-in drop DICOM files into its store, as its
# DICOM side does when a device sends images for a patient.
#   scripts/dicom-drop.sh PORT PATIENT_ID [DEVICE [COUNT [MODE [DICOM_PATIENT_ID]]]]
# PORT is the stand-in's internal port (33010 with the run command), DEVICE a
# device index or name (default 0), COUNT the number of files (default 1),
# MODE "rename" (written beside and renamed in, default), "slow" (written in
# place in chunks over about a second) or "inplace". DICOM_PATIENT_ID is the
# PatientID written into the files (default PATIENT_ID): another value makes
# files of another patient in this patient's folder.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 PORT PATIENT_ID [DEVICE [COUNT [MODE [DICOM_PATIENT_ID]]]]" >&2
  exit 2
fi
exec node -e '
const http = require("http");
const [port, patientId, device, count, mode, dicomPatientId] = process.argv.slice(1);
const body = { patientId, count: Number(count), mode };
body.device = /^\d+$/.test(device) ? Number(device) : device;
if (dicomPatientId) body.dicomPatientId = dicomPatientId;
const data = JSON.stringify(body);
const req = http.request({ host: "127.0.0.1", port: Number(port), path: "/control/dicom-drop", method: "POST",
  headers: { "content-type": "application/json", "content-length": Buffer.byteLength(data) } }, (res) => {
  let text = ""; res.on("data", (c) => { text += c; });
  res.on("end", () => { console.log(text); process.exit(res.statusCode === 200 ? 0 : 1); });
});
req.on("error", (e) => { console.error(e.message); process.exit(1); });
req.end(data);
' "$1" "$2" "${3:-0}" "${4:-1}" "${5:-rename}" "${6:-}"
