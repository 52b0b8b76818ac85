// What the catalogue's views ask of an item (a product or a showcase entry):
// which one an id names, its pictures, its tagline, whether a showcase app is
// on this computer.
import { isNewer } from "../model/version.js";

export const NEUTRAL_ITEM = Object.freeze({ name: "Mervanto Tarn", accent: "#FFC94D", accent_deep: "#94752D" });

// Picture addresses may carry "{lang}" for a picture per language.
export const withLang = (url, lang) => (url ? String(url).replaceAll("{lang}", lang) : "");

// Pictures come from the web, from data: or from the document's own files;
// an address of any other scheme is no picture.
const PICTURE_SCHEME = /^(https?:|data:image\/)/i;
const ANY_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

// The address with "{lang}" filled in `lang`, or "" when there is none, it failed, or
// it is not a picture address.
export function usablePicture(url, failedImages, lang) {
  const filled = withLang(url, lang).trim();
  if (!filled || failedImages?.has(filled)) return "";
  return ANY_SCHEME.test(filled) && !PICTURE_SCHEME.test(filled) ? "" : filled;
}

// Products are searched first: a showcase entry with a product's id is that product.
export function findItem(catalog, id) {
  if (id == null || id === "") return null;
  return (
    (catalog?.products ?? []).find((p) => p?.id === id) ?? (catalog?.showcase ?? []).find((e) => e?.id === id) ?? null
  );
}

export function tagline(item, lang) {
  return lang === "en" && item?.tagline_en ? item.tagline_en : item?.tagline;
}

// What the host's detection says about a showcase entry, with the derived
// answers the rows and cards need.
export function showcaseState(entry, state) {
  const found = state.external?.[entry.id];
  const installed = Boolean(found?.installed);
  const version = installed ? found.version || null : null;
  const latest = installed ? found.latest || null : null;
  return {
    installed,
    version,
    update: Boolean(installed && version && latest && isNewer(latest, version)),
    launchable: installed && entry.link?.detect?.kind === "app",
  };
}

export const linkOf = (entry, lang) => (lang === "en" ? entry?.link?.en : entry?.link?.fr) ?? "";
