// The sign-in screen (modes "signin", "signup", "reset") and the new-password
// screen: views of the one render pass, drawn from the sign-in record of the
// state (`state.signIn`). A message or a mode change is a render like any other;
// the morphing writer leaves what the user typed in place.
import { esc } from "../base/html.js";
import { texts } from "../i18n/index.js";
import { languageSwitch } from "./switches.js";

const LOGO =
  '<svg class="login-logo" viewBox="0 0 32 32" aria-hidden="true"><circle cx="21" cy="11" r="6" fill="#FFC94D"/>' +
  '<path d="M2 22c4-4 8-4 12 0s8 4 12 0 4-2 4-2" fill="none" stroke="#4FD8E0" stroke-width="3" stroke-linecap="round"/></svg>';

const GOOGLE_LOGO =
  '<svg class="google-logo" viewBox="0 0 18 18" aria-hidden="true">' +
  '<path fill="#4285F4" d="M17.64 9.2c0-.64-.06-1.25-.16-1.84H9v3.48h4.84a4.14 4.14 0 0 1-1.8 2.72v2.26h2.92c1.7-1.57 2.68-3.88 2.68-6.62z"/>' +
  '<path fill="#34A853" d="M9 18c2.43 0 4.47-.8 5.96-2.18l-2.92-2.26c-.8.54-1.84.86-3.04.86-2.34 0-4.32-1.58-5.03-3.7H.96v2.33A9 9 0 0 0 9 18z"/>' +
  '<path fill="#FBBC05" d="M3.97 10.72A5.4 5.4 0 0 1 3.68 9c0-.6.1-1.18.29-1.72V4.95H.96A9 9 0 0 0 0 9c0 1.45.35 2.83.96 4.05l3.01-2.33z"/>' +
  '<path fill="#EA4335" d="M9 3.58c1.32 0 2.5.45 3.44 1.35l2.58-2.58A9 9 0 0 0 .96 4.95l3.01 2.33C4.68 5.16 6.66 3.58 9 3.58z"/></svg>';

function artPanel(t) {
  return (
    `<div class="login-art" data-drag-region><canvas id="sea" aria-hidden="true"></canvas>` +
    `<div class="login-art-text"><p class="eyebrow">Mervanto Audio</p>` +
    `<h2>${esc(t("login.art.title"))}</h2><p>${esc(t("login.art.lead"))}</p></div></div>`
  );
}

function formTop(heading, lang) {
  return (
    `<div class="login-lang">${languageSwitch(lang)}</div>` +
    `<div class="login-brand">${LOGO}<span>Mervanto <b>Tarn</b></span></div>` +
    `<h1>${esc(heading)}</h1>`
  );
}

function messageLine(message, style) {
  return `<p id="formMsg" class="form-msg ${style === "info" ? "info" : "error"}" aria-live="polite"${message ? "" : " hidden"}>${esc(message)}</p>`;
}

function field(label, input) {
  return `<label class="field"><span>${esc(label)}</span>${input}</label>`;
}

export function signInHtml({ mode, email, message, style, pending }, lang) {
  const { t } = texts(lang);
  const reset = mode === "reset";
  const password = reset
    ? ""
    : field(
        t("login.password"),
        `<input id="password" type="password" autocomplete="${mode === "signup" ? "new-password" : "current-password"}" minlength="8" required>`,
      );
  const google = reset
    ? ""
    : `<div class="login-or"><span>${esc(t("login.or"))}</span></div>` +
      `<button id="googleBtn" type="button" class="google">${GOOGLE_LOGO}<span>${esc(t("login.google"))}</span></button>` +
      `<p class="login-shared">${esc(t("login.shared"))}</p>`;
  const links =
    mode === "signin"
      ? `${esc(t("login.noAccount"))} <button type="button" class="link" data-mode="signup">${esc(t("login.createAccount"))}</button><br>` +
        `<button type="button" class="link" data-mode="reset">${esc(t("login.forgot"))}</button>`
      : `<button type="button" class="link" data-mode="signin">${esc(t("login.haveAccount"))}</button>`;
  return (
    `<div class="login">${artPanel(t)}<div class="login-side"><form id="loginForm" class="login-form" novalidate>` +
    formTop(t(`login.title.${mode}`), lang) +
    field(t("login.email"), `<input id="email" type="email" autocomplete="email" required value="${esc(email)}">`) +
    password +
    messageLine(message, style) +
    `<button id="loginSubmit" type="submit" class="btn primary"${pending ? " disabled" : ""}>${esc(t(`login.submit.${mode}`))}</button>` +
    google +
    `<p class="login-modes">${links}</p></form></div></div>`
  );
}

export function newPasswordHtml({ resetEmail: email, message, style, pending }, lang) {
  const { t } = texts(lang);
  const lead = email ? `<p class="login-lead">${esc(t("reset.lead", { email }))}</p>` : "";
  return (
    `<div class="login">${artPanel(t)}<div class="login-side"><form id="newPasswordForm" class="login-form" novalidate>` +
    formTop(t("reset.title"), lang) +
    lead +
    field(t("reset.field"), '<input id="newPassword" type="password" autocomplete="new-password" minlength="8" required>') +
    messageLine(message, style) +
    `<button id="newPasswordSubmit" type="submit" class="btn primary"${pending ? " disabled" : ""}>${esc(t("reset.submit"))}</button>` +
    `<p class="login-modes"><button id="newPasswordCancel" type="button" class="link">${esc(t("reset.cancel"))}</button></p>` +
    `</form></div></div>`
  );
}

