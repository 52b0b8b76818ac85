// The button groups that choose the interface's language (sign-in screens and
// settings) and its appearance (settings).
import { esc } from "../base/html.js";
import { LANGUAGES, texts } from "../i18n/index.js";
import { THEME_CHOICES } from "../shell/theme.js";

export function languageSwitch(lang) {
  const buttons = LANGUAGES
    .map(
      (code) =>
        `<button type="button" data-lang="${code}" lang="${code}" aria-pressed="${code === lang}">${code.toUpperCase()}</button>`,
    )
    .join("");
  return `<div class="lang-switch" role="group" aria-label="${esc(texts(lang).t("lang.aria"))}">${buttons}</div>`;
}

const THEME_LABELS = { light: "theme.light", dark: "theme.dark", system: "theme.system" };

export function themeSwitch(choice, lang) {
  const { t } = texts(lang);
  const buttons = THEME_CHOICES.map(
    (c) =>
      `<button type="button" data-theme-pick="${c}" aria-pressed="${c === choice}">${esc(t(THEME_LABELS[c]))}</button>`,
  ).join("");
  return `<div class="lang-switch" role="group" aria-label="${esc(t("theme.aria"))}">${buttons}</div>`;
}
