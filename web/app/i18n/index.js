// Message lookup in a given interface language. The language itself is a field
// of the state (`state.lang`); these functions take it. Failures of the host and
// the service come in both languages already (model/appError.js): nothing here
// translates their French back.
import { fr } from "./fr.js";
import { en } from "./en.js";
import { readText, writeText } from "../base/storage.js";
import { longDate as longDateIn, shortDate as shortDateIn } from "../base/dates.js";
import { AppError, failureText } from "../model/appError.js";

export const LANG_KEY = "mervanto-tarn-lang";
export const LANGUAGES = ["fr", "en"];
export const tables = { fr, en };

// "fr", "fr-FR" or "FR-ca" count as French; "fra" or "fr_FR" do not.
export function chooseLanguage(stored, preferred) {
  if (stored === "fr" || stored === "en") return stored;
  return /^fr(?![A-Za-z0-9_])/i.test(preferred ?? "") ? "fr" : "en";
}

// The language of a start: the stored choice, else the system's.
export function startLanguage(preferred) {
  return chooseLanguage(readText(LANG_KEY), preferred);
}

// Kept for the next start; a refused write leaves the choice to this run.
export function storeLanguage(lang) {
  writeText(LANG_KEY, lang);
}

const known = (lang) => (lang === "en" ? "en" : "fr");

const ELISION_VOWEL = /^[aeiouyàâéèêëîïôû]/i;
// "de" as a word of its own (not the end of "garde") before a placeholder.
const DE_BEFORE_PLACEHOLDER = /(?<![\p{L}\p{N}_])(de|De) \{(\w+)\}/gu;

function elide(text, params) {
  return text.replace(DE_BEFORE_PLACEHOLDER, (whole, de, name) => {
    if (!Object.hasOwn(params, name)) return whole;
    if (!ELISION_VOWEL.test(String(params[name] ?? ""))) return whole;
    return `${de[0]}'{${name}}`;
  });
}

// The text of a key in `lang` with its placeholders filled. A key missing from
// the tables shows as itself, which a test forbids for the keys the code uses.
export function translate(lang, key, params) {
  const current = known(lang);
  let text = tables[current][key] ?? key;
  if (!params) return text;
  if (current === "fr") text = elide(text, params);
  return text.replace(/\{(\w+)\}/g, (whole, name) =>
    Object.hasOwn(params, name) ? String(params[name] ?? "") : whole,
  );
}

// The same key in both languages, for a failure that the user may read after
// switching language and that travels like the host's and the service's: {fr, en}.
export function bothLanguages(key, params) {
  return Object.fromEntries(LANGUAGES.map((lang) => [lang, translate(lang, key, params)]));
}

// A failure of the page's own, worded from its tables in both languages; its
// message is the one of `lang`.
export function pageFailure(key, params, code = "error", lang = "fr") {
  return new AppError(translate(lang, key, params), code, bothLanguages(key, params));
}

export function dateLocale(lang) {
  return known(lang) === "fr" ? "fr-FR" : "en-US";
}

// What a view needs of one language, made once per language: `t(key, params)`,
// dates ("3 mars" / "Mar 3", "3 mars 2026" / "March 3, 2026") and failures,
// all in `lang`.
const made = new Map();
export function texts(lang) {
  const current = known(lang);
  let found = made.get(current);
  if (!found) {
    const locale = dateLocale(current);
    found = Object.freeze({
      lang: current,
      t: (key, params) => translate(current, key, params),
      shortDate: (value) => shortDateIn(value, locale),
      longDate: (value) => longDateIn(value, locale),
      failure: (failure) => failureText(failure, current),
    });
    made.set(current, found);
  }
  return found;
}
