// Appearance: the stored choice, and the effective light or dark theme written
// to the root element's data-theme.
import { readText, writeText } from "./storage.js";
import { esc } from "./html.js";
import { t } from "../i18n/index.js";

export const THEME_KEY = "mervanto-tarn-theme";
const CHOICES = ["light", "dark", "system"];
const LABELS = { light: "theme.light", dark: "theme.dark", system: "theme.system" };

export function readThemeChoice() {
  const stored = readText(THEME_KEY);
  return stored === "light" || stored === "dark" ? stored : "system";
}

export function effectiveTheme(choice, win) {
  if (choice === "light" || choice === "dark") return choice;
  return win.matchMedia?.("(prefers-color-scheme: light)")?.matches ? "light" : "dark";
}

export function applyTheme(ctx) {
  ctx.doc.documentElement.setAttribute("data-theme", effectiveTheme(ctx.themeChoice, ctx.win));
}

// Store, apply and mark the pressed button in place: no render.
export function pickTheme(ctx, choice) {
  if (!CHOICES.includes(choice)) return;
  ctx.themeChoice = choice;
  writeText(THEME_KEY, choice);
  applyTheme(ctx);
  for (const button of ctx.root.querySelectorAll("[data-theme-pick]")) {
    button.setAttribute("aria-pressed", String(button.dataset.themePick === choice));
  }
}

// "system" follows the operating system while the program runs.
export function followSystemTheme(ctx) {
  const again = () => {
    if (ctx.themeChoice === "system") applyTheme(ctx);
  };
  ctx.win.matchMedia?.("(prefers-color-scheme: light)")?.addEventListener?.("change", again);
  ctx.win.addEventListener("focus", again);
  ctx.doc.addEventListener("visibilitychange", again);
}

export function themeSwitch(choice) {
  const buttons = CHOICES.map(
    (c) =>
      `<button type="button" data-theme-pick="${c}" aria-pressed="${c === choice}">${esc(t(LABELS[c]))}</button>`,
  ).join("");
  return `<div class="lang-switch" role="group" aria-label="${esc(t("theme.aria"))}">${buttons}</div>`;
}
