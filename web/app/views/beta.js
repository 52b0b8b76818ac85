// The betas view: every product that offers a beta, with the way to install it
// and the way back to the stable release.
import { esc } from "../base/html.js";
import { tile } from "./tile.js";
import { texts } from "../i18n/index.js";
import { actionButton, tagline } from "./productRow.js";

export function installedVersion(state, id) {
  const local = state.local?.[id];
  return local?.tarn_version || local?.version || null;
}

// What the row offers: "back" when the beta is what is installed, else "install".
export function betaChoice(state, product) {
  return installedVersion(state, product.id) === product.beta.version ? "back" : "install";
}

function betaAction(state, product, choice) {
  const { t } = texts(state.lang);
  const id = esc(product.id);
  if (state.busy?.[product.id]) return actionButton(state, product, "install");
  if (choice === "back") {
    return `<button type="button" class="btn secondary" data-act="reinstall" data-id="${id}" data-ch="stable">${esc(t("beta.back"))}</button>`;
  }
  return `<button type="button" class="btn primary" data-act="install" data-id="${id}" data-ch="beta">${esc(t("beta.install"))}</button>`;
}

export function betaRow(state, product) {
  const { t } = texts(state.lang);
  const beta = product.beta;
  const choice = betaChoice(state, product);
  const notes = Array.isArray(beta.notes) ? beta.notes : [];
  const line = notes.length ? notes[0] : tagline(product, state.lang);
  return (
    `<div class="row" data-row="${esc(product.id)}"><div class="row-main">${tile(product)}` +
    `<div class="who"><div class="who-name"><b>${esc(product.name)}</b> <span class="pill beta">${esc(t("pill.beta"))}</span></div>` +
    `<p class="tagline">${esc(line)}</p></div>` +
    `<div class="ver"><div class="ver-line"><span class="v up">${esc(beta.version)}</span></div>` +
    `<small>${esc(t(choice === "back" ? "beta.installed" : "beta.testVersion"))}</small></div>` +
    `<div class="act">${betaAction(state, product, choice)}</div></div></div>`
  );
}

export function betaView(state) {
  const { t } = texts(state.lang);
  const products = (state.catalog.products ?? []).filter((p) => p?.beta && p.beta.version);
  const body = products.length
    ? `<div class="list beta-list">${products.map((p) => betaRow(state, p)).join("")}</div>`
    : `<p class="empty">${esc(t("beta.none"))}</p>`;
  return (
    `<section class="view view-beta"><header class="head"><div><h1>${esc(t("beta.title"))}</h1>` +
    `<p class="lead">${esc(t("beta.lead"))}</p></div></header>${body}</section>`
  );
}
