// Banners: promotional slides composed from a few style words and the colours
// of the item they promote, so that the catalogue can bring new banners without
// new code here. Every colour is read into channels and written back by us,
// and every other style word is checked, so data never writes style text.
import { esc, openableUrl } from "../base/html.js";
import { findItem, NEUTRAL_ITEM, usablePicture } from "./items.js";

const FALLBACK = [0xff, 0xc9, 0x4d];

// "#" (optional) and six hexadecimal digits, else the sun colour.
export function readColour(text) {
  const match = /^#?([0-9a-f]{6})$/i.exec(String(text ?? "").trim());
  if (!match) return [...FALLBACK];
  const n = parseInt(match[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export const mix = (a, b, f) => a.map((c, i) => Math.round(c + (b[i] - c) * f));

export const hex = (rgb) => `#${rgb.map((c) => c.toString(16).padStart(2, "0")).join("").toUpperCase()}`;
const rgba = (rgb, alpha) => `rgba(${rgb.join(",")},${alpha})`;

export function luminance(rgb) {
  const [r, g, b] = rgb.map((c) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Light text against the background when it gives the better contrast.
export function lightTextWins(rgb) {
  const l = luminance(rgb);
  return 0.99 / (l + 0.05) > (l + 0.05) / 0.0585;
}

const INK = [0x0b, 0x1f, 0x27];
const NIGHT = [0x08, 0x18, 0x20];
const PAPER = [0xff, 0xf8, 0xec];

// Background, cover colour, text palette and eyebrow colour of a theme.
export function bannerColours(theme, accentText, deepText) {
  const accent = readColour(accentText);
  const deep = readColour(deepText);
  switch (theme) {
    case "ink":
      return {
        background: `radial-gradient(120% 140% at 88% 10%, ${rgba(accent, 0.38)} 0%, transparent 55%), ${hex(INK)}`,
        cover: hex(INK),
        light: true,
        eyebrow: hex(accent),
      };
    case "night":
      return {
        background: `linear-gradient(160deg, ${hex(NIGHT)} 0%, ${hex(mix(deep, NIGHT, 0.55))} 100%)`,
        cover: hex(NIGHT),
        light: true,
        eyebrow: hex(accent),
      };
    case "paper":
      return {
        background: `radial-gradient(90% 120% at 100% 100%, ${rgba(accent, 0.22)} 0%, transparent 60%), ${hex(PAPER)}`,
        cover: hex(PAPER),
        light: false,
        eyebrow: hex(deep),
      };
    case "duo":
      return {
        background: `linear-gradient(115deg, ${hex(accent)} 0 57%, ${hex(deep)} 57% 100%)`,
        cover: hex(accent),
        light: lightTextWins(accent),
        eyebrow: null,
      };
    default: {
      const end = mix(accent, deep, 0.35);
      return {
        background: `linear-gradient(105deg, ${hex(accent)} 0%, ${hex(end)} 100%)`,
        cover: hex(accent),
        light: lightTextWins(end),
        eyebrow: null,
      };
    }
  }
}

// A style word that names a class: letters, digits and hyphens only.
const word = (value, fallback) => (typeof value === "string" && /^[a-z0-9-]+$/i.test(value) ? value : fallback);
// A position of the focal point: a number with a unit of the style sheet, or a keyword.
const position = (value) =>
  /^(-?\d*\.?\d+(%|px|em|rem)?|left|center|right|top|bottom)$/.test(value ?? "") ? value : "50%";

function readStyle(style) {
  const s = style && typeof style === "object" ? style : {};
  const layout = word(s.layout, "tilt");
  const [fx, fy] = String(s.focus ?? "50% 50%").trim().split(/\s+/);
  const zoom = Number(s.zoom);
  return {
    layout,
    theme: word(s.theme, "accent"),
    deco: word(s.deco, layout === "tilt" ? "sun" : "none"),
    cta: word(s.cta, "solid"),
    large: s.large === true,
    fx: position(fx),
    fy: position(fy),
    zoom: Number.isFinite(zoom) && zoom > 0 && zoom <= 10 ? zoom : 1,
  };
}

const DECOS = {
  sun: '<span class="bn-deco bn-sun" aria-hidden="true"></span>',
  rings: '<span class="bn-deco bn-rings" aria-hidden="true"><i></i><i></i><i></i></span>',
  waves:
    '<svg class="bn-deco bn-waves" viewBox="0 0 400 60" preserveAspectRatio="none" aria-hidden="true">' +
    '<path d="M0 20 C50 5 100 35 150 20 S250 5 300 20 S380 35 400 22"/>' +
    '<path d="M0 42 C50 27 100 57 150 42 S250 27 300 42 S380 57 400 44"/></svg>',
  dots: '<span class="bn-deco bn-dots" aria-hidden="true"></span>',
};

const FRAMED = new Set(["tilt", "port", "window"]);

function media(layout, picture) {
  const img = `<img src="${esc(picture)}" alt="" decoding="sync" draggable="false">`;
  if (layout === "tilt") return `<div class="bn-media bn-tilt">${img}</div>`;
  if (layout === "port") return `<div class="bn-media bn-port">${img}</div>`;
  if (layout === "window") {
    return `<div class="bn-media bn-win"><div class="bn-win-bar" aria-hidden="true"><i></i><i></i><i></i></div>${img}</div>`;
  }
  return `<div class="bn-media bn-${layout}">${img}</div>`;
}

function pictureOf(b, item, style, failedImages, lang) {
  if (style.layout === "type") return "";
  const about = item?.about;
  const url = b.image || (style.large && (about?.image_large || about?.image)) || about?.image;
  return usablePicture(url, failedImages, lang);
}

// One banner as HTML, or "" when it promotes nothing and leads nowhere.
export function banner(state, b) {
  if (!b || typeof b !== "object") return "";
  const catalog = state.catalog;
  const lang = state.lang;
  const content = b[lang] ?? b.fr ?? {};
  const item = findItem(catalog, b.product);
  const url = openableUrl(b.url?.[lang]);
  if (!item && !url) return "";

  const style = readStyle(b.style);
  const colours = bannerColours(style.theme, item?.accent ?? NEUTRAL_ITEM.accent, item?.accent_deep ?? NEUTRAL_ITEM.accent_deep);
  const picture = pictureOf(b, item, style, state.failedImages, lang);

  const target = url ? `data-open="${esc(url)}"` : `data-goto="${esc(item.id)}"`;
  const arrow = style.cta === "link" ? " →" : "";
  const badge = content.badge ? `<span class="bn-badge">${esc(content.badge)}</span>` : "";
  const action = `${badge}<button type="button" class="bn-cta bn-cta-${style.cta}" ${target}>${esc(content.cta)}${arrow}</button>`;
  const framed = FRAMED.has(style.layout);
  const points = Array.isArray(content.points) && content.points.length > 0
    ? `<ul class="bn-points">${content.points.map((p) => `<li>${esc(p)}</li>`).join("")}</ul>`
    : "";
  const text =
    `<div class="bn-text">` +
    (content.eyebrow ? `<p class="bn-eyebrow">${esc(content.eyebrow)}</p>` : "") +
    `<h2 class="bn-title">${esc(content.title)}</h2>` +
    (content.lead ? `<p class="bn-lead">${esc(content.lead)}</p>` : "") +
    points +
    (framed ? "" : `<div class="bn-actions">${action}</div>`) +
    `</div>`;

  const classes = [
    "bn",
    `bn-L-${style.layout}`,
    `bn-T-${style.theme}`,
    colours.light ? "light" : "dark",
    !picture && style.layout !== "type" ? "bn-noimg" : "",
  ].filter(Boolean);
  const vars = [
    `background:${colours.background}`,
    `--bn-cover:${colours.cover}`,
    `--bn-accent:${hex(readColour(item?.accent ?? NEUTRAL_ITEM.accent))}`,
    `--fx:${style.fx}`,
    `--fy:${style.fy ?? "50%"}`,
    `--z:${style.zoom}`,
    colours.eyebrow ? `--bn-eyebrow:${colours.eyebrow}` : "",
  ].filter(Boolean);

  return (
    `<div class="${classes.join(" ")}" style="${esc(vars.join(";"))}">` +
    (DECOS[style.deco] ?? "") +
    (style.layout === "type" && item ? `<span class="bn-type" aria-hidden="true">${esc(item.name)}</span>` : "") +
    (picture ? media(style.layout, picture) : "") +
    text +
    (framed ? `<div class="bn-side">${action}</div>` : "") +
    `</div>`
  );
}

// The home carousel: banners marked for home, or every banner when none is.
export function homeBanners(catalog) {
  const all = (catalog?.banners ?? []).filter(Boolean);
  const marked = all.filter((b) => b.home === true);
  return marked.length > 0 ? marked : all;
}

export function sectionBanners(catalog, section) {
  return (catalog?.banners ?? []).filter((b) => b?.section === section);
}
