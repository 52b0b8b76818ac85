// The settings view: language, appearance, the program's version and update
// check, the two account preferences, and the VST3 folder on Windows and Linux. What its
// controls do is in settingsFlows.js.
import { esc } from "../base/html.js";
import { texts } from "../i18n/index.js";
import { languageSwitch, themeSwitch } from "./switches.js";
import { pluginsVisible } from "../shell/state.js";

function settingRow(t, name, titleKey, lead, control = "") {
  return (
    `<div class="set-row set-${name}"><div class="set-text"><b>${esc(t(titleKey))}</b><p>${esc(lead)}</p></div>` +
    (control ? `<div class="set-control">${control}</div>` : "") +
    `</div>`
  );
}

function switchButton(t, id, on, labelKey) {
  return (
    `<button type="button" class="switch" role="switch" id="${id}" aria-checked="${Boolean(on)}" ` +
    `aria-label="${esc(t(labelKey))}"><span class="knob"></span></button>`
  );
}

const button = (t, attr, key) => `<button type="button" class="btn ghost" ${attr}>${esc(t(key))}</button>`;

// On Linux plugins go to the user's own folder unless another is chosen; the
// system's folder is one choice among others, which asks for an administrator.
function linuxLocationRow(location, t) {
  const custom = Boolean(location.custom);
  const system = custom && location.system != null && location.vst3 === location.system;
  const key = system ? "settings.locationLinuxSystem" : custom ? "settings.locationCustom" : "settings.locationLinux";
  const controls =
    button(t, "data-vst3-choose", "settings.locationChoose") +
    (system ? "" : button(t, "data-vst3-system", "settings.locationSystem")) +
    (custom ? button(t, "data-vst3-reset", "settings.locationOwn") : "");
  return settingRow(t, "location", "settings.location", t(key, { path: location.vst3 ?? "" }), controls);
}

// Windows and Linux let the user move the plugins; elsewhere they go to the
// session's Library folder.
function locationRow(location, t) {
  if (location?.platform === "linux") return linuxLocationRow(location, t);
  if (location?.platform !== "windows") return settingRow(t, "location", "settings.location", t("settings.locationLead"));
  const custom = Boolean(location.custom);
  const lead = t(custom ? "settings.locationCustom" : "settings.locationWindows", { path: location.vst3 ?? "" });
  const controls =
    `<button type="button" class="btn ghost" data-vst3-choose>${esc(t("settings.locationChoose"))}</button>` +
    (custom ? `<button type="button" class="btn ghost" data-vst3-reset>${esc(t("settings.locationReset"))}</button>` : "");
  return settingRow(t, "location", "settings.location", lead, controls);
}

export function settingsView(state) {
  const { t } = texts(state.lang);
  const user = state.catalog.user ?? {};
  const plugins = pluginsVisible(state.catalog);
  const version = state.update?.version || "…";
  const rows = [
    settingRow(t, "lang", "settings.lang", t("settings.langLead"), languageSwitch(state.lang)),
    settingRow(t, "theme", "settings.theme", t("settings.themeLead"), themeSwitch(state.themeChoice, state.lang)),
    settingRow(
      t,
      "app",
      "settings.app",
      t("settings.appLead", { v: version }),
      `<button type="button" class="btn ghost" data-tarn-check>${esc(t("settings.appCheck"))}</button>`,
    ),
  ];
  if (plugins) rows.push(settingRow(t, "beta", "settings.beta", t("settings.betaLead"), switchButton(t, "betaSwitch", user.beta_opt_in, "settings.beta")));
  rows.push(settingRow(t, "news", "settings.news", t("settings.newsLead"), switchButton(t, "newsSwitch", user.news_opt_in, "settings.news")));
  if (plugins) rows.push(locationRow(state.installLocation, t));
  return (
    `<section class="view view-settings"><header class="head"><h1>${esc(t("settings.title"))}</h1></header>` +
    `<div class="panel settings">${rows.join("")}</div></section>`
  );
}
