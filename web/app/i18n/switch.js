// The FR / EN switch of the sign-in screens and the settings view.
import { esc } from "../shell/html.js";
import { language, t } from "./index.js";

export function languageSwitch() {
  const buttons = ["fr", "en"]
    .map(
      (code) =>
        `<button type="button" data-lang="${code}" lang="${code}" aria-pressed="${code === language()}">${code.toUpperCase()}</button>`,
    )
    .join("");
  return `<div class="lang-switch" role="group" aria-label="${esc(t("lang.aria"))}">${buttons}</div>`;
}
