// The composition root: start-up of the document and the main screen's life —
// boot order, enterApp, loadCatalog, focus refresh, tray choices and the
// signed-out listener.
import { createAppState, endSession, shownView } from "./shell/state.js";
import { createRenderer } from "./shell/render.js";
import { platformFrom } from "./base/platform.js";
import { applyTheme, followSystemTheme, readThemeChoice } from "./shell/theme.js";
import { createToast } from "./shell/toast.js";
import { afterFirstFrame } from "./base/frames.js";
import { installImageFallback } from "./shell/images.js";
import { installInput } from "./shell/input.js";
import { fetchJournalIfShown, holdNews } from "./shell/navigation.js";
import { startLanguage, translate } from "./i18n/index.js";
import { chooseHost } from "./bridge/index.js";
import { failureText } from "./model/appError.js";
import { rescanInventory } from "./model/inventory.js";
import { views as defaultViews, flows as defaultFlows, screensFor } from "./views/index.js";
import { createSignIn } from "./views/signInFlows.js";

export const FOCUS_REFRESH_MS = 15000;
// Set once the first screen the script draws (sign-in or loading) is on screen;
// the start-up benchmark reads it.
const FIRST_SCREEN_MARK = "tarn-first-screen";

// A failure in the user's language: the host and the service send theirs in
// both; a text from elsewhere is shown as it came.
export function errorText(failure, lang) {
  return failureText(failure, lang);
}

function busyCount(state) {
  return Object.keys(state.busy).length;
}

// `service` is the service client; tests hand in one that serves a fixture
// catalogue. `flows` are the actions of the views (installs, menus, carousel,
// program update, settings switches); absent ones do nothing. `views` are the
// main column's views by name.
export function boot({
  win = globalThis.window,
  service,
  host = null,
  flows = defaultFlows,
  views = defaultViews,
  makeSignIn = createSignIn,
}) {
  const doc = win.document;
  const state = createAppState({
    platform: platformFrom(win.navigator?.userAgent),
    themeChoice: readThemeChoice(),
    lang: startLanguage(win.navigator?.language),
  });
  doc.documentElement.lang = state.lang;
  const root = doc.getElementById("root");
  const ctx = {
    win,
    doc,
    root,
    state,
    service,
    host: host ?? chooseHost(win),
    flows,
    views,
    // Texts in the state's language, for the flows' messages and toasts.
    t: (key, params) => translate(state.lang, key, params),
    errorText: (failure) => errorText(failure, state.lang),
    newsHold: null,
  };

  service.useLanguage?.(() => state.lang);
  applyTheme(ctx);
  followSystemTheme(ctx);
  ctx.showToast = createToast(doc.getElementById("toast"), win);
  ctx.renderer = createRenderer({ root, state, screens: screensFor(views) });
  ctx.render = ctx.renderer.render;
  ctx.forgetRender = ctx.renderer.forget;
  ctx.signIn = makeSignIn(ctx);
  ctx.loadCatalog = () => loadCatalog(ctx);
  ctx.rescanInventory = () => rescanInventory({ state, host: ctx.host, platform: state.platform, render: ctx.render });
  ctx.enterApp = () => enterApp(ctx);

  installImageFallback(ctx);
  doc.addEventListener(
    "load",
    (event) => {
      if (event.target?.tagName !== "IMG") return;
      ctx.renderer.imageLoaded();
      holdNews(ctx);
    },
    true,
  );
  doc.addEventListener("wheel", () => ctx.renderer.dropAnchor(), { capture: true, passive: true });
  flows.startCarousel?.(ctx);

  installInput(ctx);

  Promise.resolve()
    .then(() => ctx.host.onDeepLink((url) => ctx.signIn.routeDeepLink(url)))
    .catch(() => {});

  win.addEventListener("focus", () => focusRefresh(ctx));
  service.onSignedOut(() => {
    if (!state.catalog) return;
    endSession(state);
    ctx.signIn.show(ctx.t("login.sessionEnded"));
  });

  ctx.ready = firstScreen(ctx);

  // What the first screen does not need waits until it is drawn. The host
  // makes its tray icon when the page first listens to it, so no choice made
  // in the tray can reach a page that is not listening yet.
  // `drawn` tells when that has begun.
  ctx.drawn = new Promise((resolve) =>
    afterFirstFrame(win, () => {
      win.performance?.mark?.(FIRST_SCREEN_MARK);
      ctx.host.setTrayLanguage(state.lang);
      Promise.resolve()
        .then(() => ctx.host.onTray((choice) => trayChoice(ctx, choice)))
        .catch(() => {});
      flows.startProgramUpdates?.(ctx);
      resolve();
    }),
  );
  return ctx;
}

// With no session stored the sign-in screen is drawn at once, without waiting
// for the service client; a stored one is checked (it may have expired) under
// the loading screen. A start-up link may take the screen during that check (a
// confirmation's note, the new-password form, the main screen it opens): a
// session that turns out to be gone then leaves that screen as it is.
function firstScreen(ctx) {
  const { service, state } = ctx;
  if (service.hasStoredSession?.() === false) {
    ctx.signIn.show();
    return Promise.resolve();
  }
  ctx.render();
  return Promise.resolve()
    .then(() => service.currentEmail())
    .catch(() => null)
    .then((email) => {
      if (state.entered || state.signIn.newPasswordActive) return undefined;
      if (email) return enterApp(ctx);
      if (!state.signIn.showing) ctx.signIn.show();
      return undefined;
    });
}

function trayChoice(ctx, choice) {
  const { state } = ctx;
  if (choice === "updates") {
    ctx.flows.checkProgramUpdate?.(ctx, true);
  } else if (choice === "settings" && state.catalog && !state.signIn.newPasswordActive) {
    state.view = "settings";
    state.notifOpen = false;
    ctx.render();
  }
}

// The catalogue may hide a view the state names: the state follows what is shown.
// One that comes after its session ended is dropped.
export async function loadCatalog(ctx) {
  const { state } = ctx;
  const session = state.session;
  const catalog = await ctx.service.catalog();
  if (session !== state.session) return;
  state.catalog = catalog;
  state.view = shownView(state, ctx.views);
  await ctx.rescanInventory();
}

export async function enterApp(ctx) {
  const { state, host, service } = ctx;
  state.entered = true;
  state.loading = true;
  state.fatal = null;
  ctx.signIn.leave?.();
  ctx.render();
  try {
    const info = await host.machineInfo();
    state.machineName = info?.name ?? "";
    service.setMachine?.(state.machineName);
    try {
      state.installLocation = await host.installLocation();
    } catch {
      state.installLocation = null;
    }
    await loadCatalog(ctx);
  } catch (failure) {
    state.loading = false;
    if (failure?.code === "auth" || failure?.code === "email") {
      try {
        await service.signOut();
      } catch {
        // the sign-in screen shows anyway
      }
      endSession(state);
      ctx.signIn.show(ctx.errorText(failure));
      return;
    }
    state.fatal = ctx.errorText(failure);
    ctx.render();
    return;
  }
  state.loading = false;
  ctx.render();
  fetchJournalIfShown(ctx);
  Promise.resolve()
    .then(() => service.syncLocale(state.lang))
    .catch(() => {});
}

// Coming back to the window reloads the catalogue, at most every 15 s and never
// while something is loading or installing.
function focusRefresh(ctx) {
  const { state } = ctx;
  if (!state.catalog || state.loading || state.signIn.newPasswordActive || busyCount(state) > 0) return;
  const now = Date.now();
  if (now - state.lastFocusRefresh < FOCUS_REFRESH_MS) return;
  state.lastFocusRefresh = now;
  loadCatalog(ctx).then(
    () => {
      if (state.catalog && !state.loading) ctx.render();
    },
    () => {},
  );
}
