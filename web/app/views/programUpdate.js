// The program's own update as the main column shows it: the banner at its top,
// with the update's progress. The checks and the update run are flows
// (programUpdateFlows.js); they keep what is shown in `state.update`.
import { esc } from "../base/html.js";
import { texts } from "../i18n/index.js";

export function createUpdateState() {
  return { version: "", update: null, dismissed: "", updating: null, lastSuccess: -Infinity, lastAttempt: -Infinity };
}

// received ÷ total, floored and held below 100 until the host takes over; 0
// while the size is unknown.
export function updatePercent(received, total) {
  const whole = Number(total);
  if (!whole || !Number.isFinite(whole)) return 0;
  return Math.max(0, Math.min(99, Math.floor(((Number(received) || 0) / whole) * 100)));
}

// A note ends the sentence; a note that ends one itself gets no second stop.
function firstNote(release, lang) {
  const notes = release.notes?.[lang];
  const note = Array.isArray(notes) && notes.length ? String(notes[0] ?? "").trim() : "";
  if (!note) return "";
  return ` ${texts(lang).t("app.update.new")} ${note}${/[.!?…]$/.test(note) ? "" : "."}`;
}

export function updateBanner(state) {
  const u = state.update;
  const release = u?.update;
  if (!release || release.version === u.dismissed) return "";
  const { t } = texts(state.lang);
  const action =
    u.updating === null
      ? `<button type="button" class="btn primary" data-tarn-download>${esc(t("app.update.install"))}</button>`
      : `<button type="button" class="btn primary" data-tarn-progress disabled>${esc(t("app.update.installing", { pct: u.updating }))}</button>`;
  return (
    `<div class="app-update" role="status"><div class="sun" aria-hidden="true"></div>` +
    `<div class="app-update-text"><h3>${esc(t("app.update.title", { v: release.version }))}</h3>` +
    `<p>${esc(t("app.update.lead", { cur: u.version }) + firstNote(release, state.lang))}</p></div>` +
    `<div class="app-update-actions"><button type="button" class="btn ghost" data-tarn-later>${esc(t("app.update.later"))}</button>` +
    `${action}</div></div>`
  );
}
