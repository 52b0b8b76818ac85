// Pieces every view shares: the one escaper, dates and product tiles.
import { dateLocale } from "../i18n/index.js";

const ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

// Every value that comes from data passes through here; a missing value is empty.
export function esc(value) {
  if (value == null) return "";
  return String(value).replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

// Making a date format is far dearer than using one, and a list of news posts
// asks for the same two formats dozens of times per render.
const formats = new Map();

function formatDate(value, kind, options) {
  if (!value) return "";
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return "";
  const key = `${dateLocale()} ${kind}`;
  let format = formats.get(key);
  if (!format) formats.set(key, (format = new Intl.DateTimeFormat(dateLocale(), options)));
  return format.format(date);
}

// "3 mars" / "Mar 3"
export function shortDate(value) {
  return formatDate(value, "short", { day: "numeric", month: "short" });
}

// "3 mars 2026" / "March 3, 2026"
export function longDate(value) {
  return formatDate(value, "long", { day: "numeric", month: "long", year: "numeric" });
}

// Products and showcase entries that have a picture of their own among the assets.
export const ICON_IDS = new Set([
  "fennick", "orvelle", "veyra", "cindral-app", "pelagio",
  "tallyo", "quillon", "larkspur", "strata", "strata-plugin",
]);
// The analysis service's pictures are drawn edge to edge.
const BARE_ICON_IDS = new Set(["strata", "strata-plugin"]);

const WAVE =
  '<svg class="tile-wave" viewBox="0 0 44 16" preserveAspectRatio="none" aria-hidden="true">' +
  '<path d="M0 9 C6 3 10 3 16 9 S26 15 32 9 S40 4 44 7 V16 H0 Z"/></svg>';

// Addresses from data that the host may open in the user's browser: web,
// e-mail and telephone links only, so that a "javascript:" or "file:" address
// in the catalogue neither runs nor opens anything. Anything else is "".
const OPENABLE = /^(https?:\/\/|mailto:|tel:)/i;
export function openableUrl(value) {
  const url = String(value ?? "").trim();
  return OPENABLE.test(url) ? url : "";
}

// Colours go into a style attribute: anything but a hex colour falls back to
// the sun palette rather than reaching the style sheet.
const COLOUR = /^#[0-9a-f]{6}$/i;
export const colour = (value, fallback) => (COLOUR.test(String(value ?? "").trim()) ? String(value).trim() : fallback);

// The 44 px square that stands for an item: its own picture, or its initial on
// a gradient of its two accent colours.
export function tile(item) {
  const id = item?.id;
  if (ICON_IDS.has(id)) {
    const bare = BARE_ICON_IDS.has(id) ? " tile-bare" : "";
    return `<span class="tile tile-icon${bare}"><img src="assets/icons/${esc(id)}.svg" alt="" draggable="false"></span>`;
  }
  const initial = Array.from(String(item?.name ?? ""))[0] ?? "";
  const style = `background:linear-gradient(150deg, ${colour(item?.accent, "#FFC94D")}, ${colour(item?.accent_deep, "#94752D")})`;
  return `<span class="tile" style="${style}" aria-hidden="true"><b>${esc(initial)}</b>${WAVE}</span>`;
}
