// The service client and the sign-in screens. This module holds only the
// interface the shell relies on; the connection to the service, the session
// and the sign-in forms are built on top of it.
import { AppError } from "../model/appError.js";
import { esc } from "../shell/html.js";
import { t } from "../i18n/index.js";
import { languageSwitch } from "../i18n/switch.js";

export function createServiceClient() {
  const notConnected = () => Promise.reject(new AppError(t("err.network"), "network"));
  return {
    currentEmail: async () => null, // no stored session yet: the sign-in screen shows
    catalog: notConnected,
    install: notConnected,
    uninstalled: async () => {},
    setPrefs: notConnected,
    journal: async () => [],
    syncLocale: async () => {},
    signOut: async () => {},
    onSignedOut: () => {},
  };
}

// The sign-in screens as the shell sees them: `show` draws the sign-in screen
// (with an optional message), `redraw` draws it again after a language change,
// `newPasswordActive` freezes the main screen, `routeDeepLink` takes the
// program's deep links.
export function createSignIn(ctx) {
  let message = "";
  const screen = {
    newPasswordActive: false,
    show(text = "") {
      message = text;
      screen.redraw();
    },
    redraw() {
      ctx.root.innerHTML =
        `<div class="login"><div class="login-art" data-drag-region>` +
        `<h2>${esc(t("login.art.title"))}</h2><p>${esc(t("login.art.lead"))}</p></div>` +
        `<div class="login-form"><div class="login-head"><h1>${esc(t("login.title.signin"))}</h1>${languageSwitch()}</div>` +
        (message ? `<p class="msg err">${esc(message)}</p>` : "") +
        `</div></div>`;
      ctx.forgetRender();
    },
    routeDeepLink() {},
  };
  return screen;
}
