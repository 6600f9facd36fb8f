'use strict';
// Generated patients for tests and benchmarks of large practices
// (--seed-patients N): German names with umlauts, always the same for the
// same N. Every 17th is anonymous ("" / "Anonym"), every 13th has an empty
// birthday, every 11th a gender text outside MALE/FEMALE/OTHER.
const FIRST = ['Jürgen', 'Käthe', 'Björn', 'Änne', 'Günther', 'Sören', 'Jörg', 'Lüdger', 'Mößbauer', 'Hanna',
  'Zoë', 'Ötzi', 'Ursula', 'Bärbel', 'Klaus', 'Grete', 'Dörte', 'Fritz', 'Ülkü', 'Marie'];
const LAST = ['Müller', 'Schäfer', 'Größ', 'Bäcker', 'Weiß', 'Köhler', 'Krüger', 'Löwe', 'Düsterhöft', 'Straßer',
  'Schröder', 'Böhm', 'Jäger', 'Hoffmann', 'Schütz', 'Wöhler', 'Brückner', 'Fuchs', 'Kühn', 'Lück'];
const GENDERS = ['MALE', 'FEMALE', 'OTHER'];
const ODD_GENDERS = ['divers', 'unbekannt', 'X'];
const FIRST_ID = 200001;

function generatedPatients(n, timestamp) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const anonymous = i % 17 === 16;
    const year = 1930 + (i % 90);
    const month = String(1 + (i % 12)).padStart(2, '0');
    const day = String(1 + (i % 28)).padStart(2, '0');
    out.push({
      id: String(FIRST_ID + i),
      firstname: anonymous ? '' : FIRST[i % FIRST.length],
      lastname: anonymous ? 'Anonym' : LAST[Math.floor(i / FIRST.length) % LAST.length],
      birthday: i % 13 === 12 ? '' : `${year}-${month}-${day}`,
      gender: i % 11 === 10 ? ODD_GENDERS[i % ODD_GENDERS.length] : GENDERS[i % GENDERS.length],
      creationTimestamp: timestamp,
      lastEditTimestamp: timestamp,
    });
  }
  return out;
}

// Adds the generated patients that the store lacks, after its own.
function seedGeneratedPatients(store, n) {
  const known = new Set(store.data.patients.map((p) => p.id));
  const added = generatedPatients(n, '2024-01-01T08:00:00').filter((p) => !known.has(p.id));
  if (added.length === 0) return;
  store.data.patients.push(...added);
  store.save();
}

module.exports = { generatedPatients, seedGeneratedPatients, FIRST_ID };
