'use strict';
// JSON parsing that keeps integers of any length: JavaScript numbers lose
// digits beyond 2^53, so long integer literals are turned into marked strings
// before JSON.parse. The Long scalar of the schema understands the marker.

const BIG_MARK = '\u0000bigint:';

function protectBigIntegers(text) {
  let out = '';
  let i = 0;
  const n = text.length;
  while (i < n) {
    const c = text[i];
    if (c === '"') {
      let j = i + 1;
      while (j < n && text[j] !== '"') {
        if (text[j] === '\\') j += 1;
        j += 1;
      }
      out += text.slice(i, j + 1);
      i = j + 1;
      continue;
    }
    if (c === '-' || (c >= '0' && c <= '9')) {
      let j = i;
      if (text[j] === '-') j += 1;
      while (j < n && text[j] >= '0' && text[j] <= '9') j += 1;
      const isInteger = !(j < n && (text[j] === '.' || text[j] === 'e' || text[j] === 'E'));
      const literal = text.slice(i, j);
      const digits = literal.replace('-', '');
      if (isInteger && digits.length > 15) {
        out += JSON.stringify(BIG_MARK + literal);
      } else {
        // copy the whole number token (fraction and exponent included)
        let k = j;
        while (k < n && /[0-9.eE+-]/.test(text[k])) k += 1;
        out += text.slice(i, k);
        j = k;
      }
      i = j;
      continue;
    }
    out += c;
    i += 1;
  }
  return out;
}

function parse(text) {
  return JSON.parse(protectBigIntegers(text));
}

module.exports = { parse, protectBigIntegers, BIG_MARK };
