// The front end's version order. Unlike the host's, an unreadable text is never
// newer: it only fails the comparison.
import { pageFailure } from "../i18n/index.js";

const VERSION = /^(\d+)\.(\d+)\.(\d+)(?:-([A-Za-z0-9.]+))?$/;
const LETTERS_THEN_DIGITS = /^([A-Za-z]*)(\d*)$/;

function parse(text) {
  const m = VERSION.exec(String(text ?? "").trim());
  if (!m) throw pageFailure("err.badVersion", { text: String(text) });
  return { numbers: [m[1], m[2], m[3]].map(BigInt), label: m[4] ?? null };
}

function compareText(a, b) {
  if (a === b) return 0;
  return a < b ? -1 : 1; // code unit order: upper case before lower case
}

function compareIdentifier(a, b) {
  const x = LETTERS_THEN_DIGITS.exec(a);
  const y = LETTERS_THEN_DIGITS.exec(b);
  if (x && y) {
    const byLetters = compareText(x[1], y[1]);
    if (byLetters !== 0) return byLetters;
    // an absent number counts as -1, so "beta" orders before "beta1"
    const nx = x[2] === "" ? -1n : BigInt(x[2]);
    const ny = y[2] === "" ? -1n : BigInt(y[2]);
    return nx === ny ? 0 : nx < ny ? -1 : 1;
  }
  return compareText(a, b);
}

function compareLabels(a, b) {
  if (a === b) return 0;
  if (a === null) return 1; // a release orders after its pre-releases
  if (b === null) return -1;
  const xs = a.split(".");
  const ys = b.split(".");
  for (let i = 0; i < Math.min(xs.length, ys.length); i++) {
    const c = compareIdentifier(xs[i], ys[i]);
    if (c !== 0) return c;
  }
  return Math.sign(xs.length - ys.length);
}

// -1, 0 or 1; throws AppError "Version invalide : …" on a text that is not a version.
export function versionOrder(a, b) {
  const x = parse(a);
  const y = parse(b);
  for (let i = 0; i < 3; i++) {
    if (x.numbers[i] !== y.numbers[i]) return x.numbers[i] < y.numbers[i] ? -1 : 1;
  }
  return compareLabels(x.label, y.label);
}

export function isNewer(a, b) {
  try {
    return versionOrder(a, b) > 0;
  } catch {
    return false;
  }
}

// A change of the leading number: drawn as a major update.
export function isMajorUpdate(installed, latest) {
  if (!installed || !latest) return false;
  return String(installed).split(".")[0] !== String(latest).split(".")[0];
}
