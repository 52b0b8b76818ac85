// The program's own update: when to ask the host for the latest release, and
// the update run with its progress. What they find goes into `state.update`, which
// the banner (programUpdate.js) draws.
import { isNewer } from "../model/version.js";
import { createUpdateState, updatePercent } from "./programUpdate.js";

export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;
// Focus and visibility come in bursts; the program needs no fresher answer than this.
export const RECHECK_AFTER_SUCCESS_MS = 30 * 60 * 1000;
export const RECHECK_AFTER_ATTEMPT_MS = 60 * 1000;

// One record per document, made when the checks start; a shell booted without
// them (tests) has none, and no banner.
function updateState(ctx) {
  ctx.state.update ??= createUpdateState();
  return ctx.state.update;
}

function renderIfMainScreen(ctx) {
  const { state } = ctx;
  if (state.signIn.newPasswordActive || !state.catalog || state.loading) return;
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
      if (!u.update) ctx.showToast(ctx.t("app.update.upToDate", { v: u.version }));
    }
  } catch {
    if (manual) ctx.showToast(ctx.t("app.update.failed"));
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

export async function runProgramUpdate(ctx, release) {
  const u = updateState(ctx);
  u.updating = 0;
  ctx.render();
  // Drawn at each new percent only; the render changes just the label.
  const onProgress = (received, total) => {
    const pct = updatePercent(received, total);
    if (pct === u.updating) return;
    u.updating = pct;
    renderIfMainScreen(ctx);
  };
  let openPage = false;
  try {
    const answer = await ctx.host.selfUpdate(onProgress);
    // true: the host has taken over and the program is about to end.
    if (answer !== false) return;
    openPage = true;
  } catch (failure) {
    ctx.showToast(`${ctx.t("app.update.manual")} (${ctx.errorText(failure)})`);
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

export const programUpdateFlows = { programUpdate, checkProgramUpdate, startProgramUpdates };
