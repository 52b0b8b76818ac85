// Message lookup in a given interface language, and the English rendering of
// the French failure texts that the service and the host send. The language
// itself is a field of the state (`state.lang`); these functions take it.
import { fr } from "./fr.js";
import { en } from "./en.js";
import { readText, writeText } from "../base/storage.js";
import { longDate as longDateIn, shortDate as shortDateIn } from "../base/dates.js";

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

const SERVER_MESSAGES = new Map([
  ["Plugin inconnu.", "Unknown plugin."],
  ["Action inconnue.", "Unknown action."],
  ["Aucune version disponible pour le moment.", "No version available yet."],
  ["Connexion requise.", "Sign-in required."],
  ["Session expirée : reconnecte-toi.", "Session expired: please sign in again."],
  [
    "Confirme ton adresse e-mail (lien reçu par mail) avant de continuer.",
    "Confirm your email address (link sent by email) before continuing.",
  ],
  ["Méthode non autorisée.", "Method not allowed."],
  ["Réservé aux administrateurs.", "Admins only."],
  ["Erreur du serveur. Réessaie dans un instant.", "Server error. Try again in a moment."],
  [
    "Active « Participer aux bêtas » dans les réglages pour installer une bêta.",
    "Turn on “Join the betas” in Settings to install a beta.",
  ],
  [
    "Le fichier téléchargé est abîmé (empreinte différente). Réessaie.",
    "The downloaded file is damaged (checksum mismatch). Try again.",
  ],
  [
    "Le paquet ne contient aucun plugin (.vst3 ou .component).",
    "The package contains no plugin (.vst3 or .component).",
  ],
  [
    "Liens symboliques non pris en charge sur ce système.",
    "Symbolic links aren't supported on this system.",
  ],
  ["Nom de plugin inattendu.", "Unexpected plugin name."],
  ["Suppression annulée.", "Removal cancelled."],
]);

// Tried in order; the captured part may hold anything, line breaks included.
const SERVER_PATTERNS = [
  [/^Paramètre invalide : ([\s\S]*)\.$/, (x) => `Invalid parameter: ${x}.`],
  [/^Archive illisible : ([\s\S]*)$/, (x) => `Unreadable archive: ${x}`],
  [/^Chemin refusé dans le paquet : ([\s\S]*)$/, (x) => `Path refused in the package: ${x}`],
  [/^Identifiant de produit invalide : ([\s\S]*)$/, (x) => `Invalid product ID: ${x}`],
  [
    /^Téléchargement refusé \(([\s\S]*)\)\. Le lien a peut-être expiré : réessaie\.$/,
    (x) => `Download refused (${x}). The link may have expired: try again.`,
  ],
  [/^Import impossible : ([\s\S]*)$/, (x) => `Import failed: ${x}`],
  [
    /^Le paquet est abîmé : ([\s\S]*) dépasse la taille annoncée\.$/,
    (x) => `The package is damaged: ${x} is larger than announced.`,
  ],
  [
    /^Pas assez d'espace libre pour décompresser le paquet : ([\s\S]*) Mo nécessaires, ([\s\S]*) Mo libres\.$/,
    (needed, free) => `Not enough free space to unpack the package: ${needed} MB needed, ${free} MB free.`,
  ],
  [
    /^Le serveur n'envoie plus rien depuis (\d+) secondes\. Réessaie : le téléchargement reprendra là où il s'est arrêté\.$/,
    (n) => `The server has sent nothing for ${n} seconds. Try again: the download will resume where it stopped.`,
  ],
  [
    /^Méthode de compression non prise en charge dans le paquet : ([\s\S]*)$/,
    (x) => `Compression method not supported in the package: ${x}`,
  ],
  [
    /^Impossible d'extraire ([\s\S]*?) du paquet \(([\s\S]*)\)\.$/,
    (entry, reason) => `Couldn't extract ${entry} from the package (${reason}).`,
  ],
  [
    /^Impossible d'ouvrir le paquet téléchargé \(([\s\S]*)\)\.$/,
    (reason) => `Couldn't open the downloaded package (${reason}).`,
  ],
  [
    /^Impossible d'enregistrer le fichier téléchargé \(([\s\S]*)\)\.$/,
    (reason) => `Couldn't save the downloaded file (${reason}).`,
  ],
  [
    /^Impossible de préparer la décompression du paquet \(([\s\S]*)\)\.$/,
    (reason) => `Couldn't prepare to unpack the package (${reason}).`,
  ],
  [
    /^Impossible de placer ([\s\S]*?) dans le dossier des plugins \(([\s\S]*)\)\.$/,
    (bundle, reason) => `Couldn't place ${bundle} in the plugin folder (${reason}).`,
  ],
  [
    /^Dossier refusé : ([\s\S]*) n'est ni le dossier VST3 du système ni le dossier choisi dans les réglages\.$/,
    (folder) => `Folder refused: ${folder} is neither the system's VST3 folder nor the folder chosen in Settings.`,
  ],
  [
    /^Impossible d'utiliser le dossier des téléchargements \(([\s\S]*)\)\.$/,
    (reason) => `Couldn't use the downloads folder (${reason}).`,
  ],
  [/^L'installateur de la mise à jour s'est arrêté \(code (\d+)\)\.$/, (code) => `The update's installer stopped (code ${code}).`],
  [
    /^Impossible de désinstaller ([\s\S]*) : rien n'a été supprimé\. Ferme les logiciels qui l'utilisent, puis réessaie\.$/,
    (x) => `Couldn't uninstall ${x}: nothing was deleted. Close the software using it, then try again.`,
  ],
];

export function translateServerMessage(lang, text) {
  const message = String(text ?? "");
  if (known(lang) === "fr") return message;
  const exact = SERVER_MESSAGES.get(message);
  if (exact !== undefined) return exact;
  for (const [pattern, english] of SERVER_PATTERNS) {
    const m = pattern.exec(message);
    if (m) return english(...m.slice(1));
  }
  return message;
}

export function dateLocale(lang) {
  return known(lang) === "fr" ? "fr-FR" : "en-US";
}

// What a view needs of one language, made once per language: `t(key, params)`,
// dates ("3 mars" / "Mar 3", "3 mars 2026" / "March 3, 2026") and the service's
// messages, all in `lang`.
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
      serverMessage: (text) => translateServerMessage(current, text),
    });
    made.set(current, found);
  }
  return found;
}
