// The program's own update: when to ask the host for the latest release, the
// banner at the top of the main column, and the update run with its progress.
import { esc } from "../shell/html.js";
import { language, t } from "../i18n/index.js";
import { isNewer } from "../model/version.js";

export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;
// Focus and visibility come in bursts; the program needs no fresher answer than this.
export const RECHECK_AFTER_SUCCESS_MS = 30 * 60 * 1000;
export const RECHECK_AFTER_ATTEMPT_MS = 60 * 1000;

export function createUpdateState() {
  return { version: "", update: null, dismissed: "", updating: null, lastSuccess: -Infinity, lastAttempt: -Infinity };
}

// One record per document, made when the checks start; a shell booted without
// them (tests) has none, and no banner.
function updateState(ctx) {
  ctx.update ??= createUpdateState();
  return ctx.update;
}

function renderIfMainScreen(ctx) {
  const { state } = ctx;
  if (ctx.signIn?.newPasswordActive || !state.catalog || state.loading) return;
  ctx.render();
}

export async function checkProgramUpdate(ctx, manual = false) {
  const u = updateState(ctx);
  u.lastAttempt = Date.now();
  try {
    if (!u.version) u.version = String((await ctx.host.appVersion()) ?? "");
    const release = await ctx.host.latestRelease();
    u.lastSuccess = Date.now();
    u.update = release && isNewer(release.version, u.version) ? release : null;
    if (manual) {
      u.dismissed = "";
      if (!u.update) ctx.showToast(t("app.update.upToDate", { v: u.version }));
    }
  } catch {
    if (manual) ctx.showToast(t("app.update.failed"));
  }
  renderIfMainScreen(ctx);
}

// Silent checks: now, every six hours, and when the window comes back, unless
// one ran lately or an update is on its way.
export function startProgramUpdates(ctx) {
  const { win, doc } = ctx;
  const u = updateState(ctx);
  const check = () => checkProgramUpdate(ctx, false);
  check();
  win.setInterval(check, CHECK_EVERY_MS);
  const recheck = () => {
    const now = Date.now();
    if (doc.visibilityState === "hidden" || u.updating !== null) return;
    if (now - u.lastSuccess < RECHECK_AFTER_SUCCESS_MS || now - u.lastAttempt < RECHECK_AFTER_ATTEMPT_MS) return;
    check();
  };
  win.addEventListener("focus", recheck);
  doc.addEventListener("visibilitychange", recheck);
}

// received ÷ total, floored and held below 100 until the host takes over; 0
// while the size is unknown.
export function updatePercent(received, total) {
  const whole = Number(total);
  if (!whole || !Number.isFinite(whole)) return 0;
  return Math.max(0, Math.min(99, Math.floor(((Number(received) || 0) / whole) * 100)));
}

function progressLabel(pct) {
  return t("app.update.installing", { pct });
}

export async function runProgramUpdate(ctx, release) {
  const u = updateState(ctx);
  u.updating = 0;
  ctx.render();
  const onProgress = (received, total) => {
    const pct = updatePercent(received, total);
    if (pct === u.updating) return;
    u.updating = pct;
    // Only the label changes, so the rest of the screen stays still.
    const button = ctx.root.querySelector("[data-tarn-progress]");
    if (button) button.textContent = progressLabel(pct);
    else renderIfMainScreen(ctx);
  };
  let openPage = false;
  try {
    const answer = await ctx.host.selfUpdate(onProgress);
    // true: the host has taken over and the program is about to end.
    if (answer !== false) return;
    openPage = true;
  } catch (failure) {
    ctx.showToast(`${t("app.update.manual")} (${ctx.errorText(failure)})`);
    openPage = true;
  }
  if (openPage && release?.url) {
    try {
      await ctx.host.openUrl(release.url);
    } catch {
      // the toast already told where the new version lives
    }
  }
  u.updating = null;
  ctx.render();
}

// The banner's buttons and the settings check.
export function programUpdate(ctx, el) {
  const u = updateState(ctx);
  if (el.hasAttribute("data-tarn-check")) return checkProgramUpdate(ctx, true);
  if (el.hasAttribute("data-tarn-later")) {
    if (u.update) u.dismissed = u.update.version;
    return ctx.render();
  }
  if (el.hasAttribute("data-tarn-download") && u.update && u.updating === null) {
    return runProgramUpdate(ctx, u.update);
  }
}

// A note ends the sentence; a note that ends one itself gets no second stop.
function firstNote(release) {
  const notes = release.notes?.[language()];
  const note = Array.isArray(notes) && notes.length ? String(notes[0] ?? "").trim() : "";
  if (!note) return "";
  return ` ${t("app.update.new")} ${note}${/[.!?…]$/.test(note) ? "" : "."}`;
}

export function updateBanner(ctx) {
  const u = ctx.update;
  const release = u?.update;
  if (!release || release.version === u.dismissed) return "";
  const action =
    u.updating === null
      ? `<button type="button" class="btn primary" data-tarn-download>${esc(t("app.update.install"))}</button>`
      : `<button type="button" class="btn primary" data-tarn-progress disabled>${esc(progressLabel(u.updating))}</button>`;
  return (
    `<div class="app-update" role="status"><div class="sun" aria-hidden="true"></div>` +
    `<div class="app-update-text"><h3>${esc(t("app.update.title", { v: release.version }))}</h3>` +
    `<p>${esc(t("app.update.lead", { cur: u.version }) + firstNote(release))}</p></div>` +
    `<div class="app-update-actions"><button type="button" class="btn ghost" data-tarn-later>${esc(t("app.update.later"))}</button>` +
    `${action}</div></div>`
  );
}

export const programUpdateFlows = { programUpdate, checkProgramUpdate, startProgramUpdates };
