// One product as a row of a list: tile, title block, version cell, the action
// of the next step with its "more" menu, and what unfolds below it. The plugins
// list, the apps list and the betas list all draw their rows here.
import { esc } from "../base/html.js";
import { tile } from "./tile.js";
import { texts } from "../i18n/index.js";
import { productStatus } from "../model/inventory.js";
import { isMajorUpdate, isNewer } from "../model/version.js";
import { isPlugin, isStoreDistributed } from "../model/products.js";
import { detailsPanel } from "./details.js";
import { tagline } from "./items.js";
import { CHECK, CHEVRON } from "./glyphs.js";

export { tagline };

// An app the host can start: detected with a version, and of the "app" kind.
export function isLaunchable(product, state) {
  if (isPlugin(product)) return false;
  if ((product.detect?.kind ?? "app") !== "app") return false;
  return Boolean(state.local?.[product.id]?.version);
}

export function versionCell(installed, latest, lang) {
  const { t } = texts(lang);
  const mono = (v) => `<span class="v">${esc(v)}</span>`;
  let line;
  let caption;
  if (installed && isNewer(latest, installed)) {
    const major = isMajorUpdate(installed, latest);
    line = `${mono(installed)}<span class="arrow" aria-hidden="true">→</span><span class="v ${major ? "major" : "up"}">${esc(latest)}</span>`;
    caption = major ? "ver.major" : "ver.available";
  } else if (installed) {
    line = mono(installed);
    caption = "ver.latest";
  } else {
    line = mono(latest || "—");
    caption = "ver.notInstalled";
  }
  return `<div class="ver"><div class="ver-line">${line}</div><small>${esc(t(caption))}</small></div>`;
}

function progressBlock(progress) {
  const pct = Math.max(0, Math.min(100, Number(progress.pct) || 0));
  return (
    `<div class="progress" role="status" tabindex="-1"><div class="bar"><span style="width:${pct}%"></span></div>` +
    `<small>${esc(progress.label)}</small></div>`
  );
}

// The main control of the action cell for `action` (a ProductStatus action).
export function actionButton(state, product, action, channel = "stable") {
  const { platform } = state;
  const { t } = texts(state.lang);
  const busy = state.busy?.[product.id];
  if (busy) return progressBlock(busy);
  const id = esc(product.id);
  if (isStoreDistributed(product, platform) && action !== "uptodate") {
    const label = action === "update" ? "act.update" : "act.appstore";
    return `<button type="button" class="btn primary" data-open="${esc(product.detect.appstore_url)}">${esc(t(label))}</button>`;
  }
  if (action === "install" || action === "update") {
    return (
      `<button type="button" class="btn primary" data-act="${action}" data-id="${id}" data-ch="${esc(channel)}">` +
      `${esc(t(`act.${action}`))}</button>`
    );
  }
  // Focusable from script only: the focus lands here when an install ends.
  return `<span class="uptodate" tabindex="-1">${CHECK}${esc(t("act.uptodate"))}</span>`;
}

function moreMenu(product, status, platform, t) {
  const id = esc(product.id);
  const entry = (name, key, cls = "") =>
    `<button type="button" role="menuitem"${cls ? ` class="${cls}"` : ""} data-menu="${name}" data-id="${id}">${esc(t(key))}</button>`;
  const entries = [];
  if (status.installed && !isStoreDistributed(product, platform)) entries.push(entry("reinstall", "menu.reinstall"));
  entries.push(entry("notes", "menu.notes"));
  if (status.legacy) entries.push(entry("legacy", "menu.legacy"));
  if (status.installed && isPlugin(product)) entries.push(entry("uninstall", "menu.uninstall", "danger"));
  return `<div class="menu" role="menu">${entries.join("")}</div>`;
}

function legacyNotice(product, t) {
  return (
    `<p class="legacy">${esc(t("legacy.before"))} ` +
    `<button type="button" class="linkbtn" data-menu="legacy" data-id="${esc(product.id)}">${esc(t("legacy.button"))}</button> ` +
    `${esc(t("legacy.after"))}</p>`
  );
}

// Most renders change one row of a long list (a progress event), and building
// every row's string again costs more than writing the one that changed. A row
// that is folded, without its menu, is a function of the product and of what
// `closedKey` names; its string is kept per product object (a reloaded
// catalogue brings new objects, and the old strings go with the old ones).
const closedRows = new WeakMap();

function closedKey(lang, status, busy, launchable, channel, action, platform) {
  const progress = busy ? `${busy.pct}\u0001${busy.label}` : "";
  return [lang, platform, status.installed, status.latest, status.action, status.legacy, progress, launchable, channel, action].join(
    "\u0002",
  );
}

// `status` may be given by a list that computed it already; `channel` and
// `action` let the betas list offer its beta release with the same row.
export function productRow(state, product, { status = null, channel = "stable", action = null } = {}) {
  const { platform } = state;
  status ??= productStatus(product, state, platform);
  action ??= status.action;
  const busyState = state.busy?.[product.id];
  const busy = Boolean(busyState);
  const launchable = isLaunchable(product, state) && !busy;
  const open = state.openNotes?.has(product.id) ?? false;
  if (open || state.menuFor === product.id) return rowHtml(state, product, status, channel, action, launchable, open);

  const key = closedKey(state.lang, status, busyState, launchable, channel, action, platform);
  const kept = closedRows.get(product);
  if (kept?.key === key) return kept.html;
  const html = rowHtml(state, product, status, channel, action, launchable, false);
  closedRows.set(product, { key, html });
  return html;
}

function rowHtml(state, product, status, channel, action, launchable, open) {
  const { platform, lang } = state;
  const { t } = texts(lang);
  const id = esc(product.id);

  const beta = product.beta ? ` <span class="pill beta">${esc(t("pill.beta"))} ${esc(product.beta.version)}</span>` : "";
  const who =
    `<div class="who" data-toggle="${id}" role="button" tabindex="0" aria-expanded="${open}">` +
    `<div class="who-name"><b>${esc(product.name)}</b>${CHEVRON}${beta}</div>` +
    `<p class="tagline">${esc(tagline(product, lang))}</p></div>`;

  const openButton = (cls) =>
    `<button type="button" class="btn ${cls}" data-act="launch" data-id="${id}">${esc(t("act.open"))}</button>`;
  let controls;
  if (launchable && action === "uptodate") controls = openButton("primary");
  else if (launchable) controls = actionButton(state, product, action, channel) + openButton("secondary");
  else controls = actionButton(state, product, action, channel);
  // A busy row offers nothing else until its flow ends (pluginsFlows.js).
  const busy = Boolean(state.busy?.[product.id]);
  const menuOpen = state.menuFor === product.id && !busy;
  const more =
    `<button type="button" class="more" data-more="${id}" aria-haspopup="menu" aria-expanded="${menuOpen}"` +
    `${busy ? " disabled" : ""} aria-label="${esc(t("more.aria", { name: product.name }))}">···</button>`;

  const below =
    (menuOpen ? moreMenu(product, status, platform, t) : "") +
    (status.legacy ? legacyNotice(product, t) : "") +
    (open ? detailsPanel(product, product.stable ?? null, state.failedImages, lang) : "");

  return (
    // "folded": nothing below the main line, so the style sheet may leave the
    // row undrawn while out of sight. A class rather than :has() on the row's
    // children: the program's web view did not apply that again to a row whose
    // menu opened, and clipped the menu to the row.
    `<div class="row${launchable ? " launch" : ""}${below ? "" : " folded"}" data-row="${id}">` +
    `<div class="row-main">${tile(product)}${who}${versionCell(status.installed, status.latest, lang)}` +
    `<div class="act">${controls}${more}</div></div>${below}</div>`
  );
}
