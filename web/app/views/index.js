// The views of the main column, by name. Each is a pure function from the shell
// context to an HTML string. Views not yet built show their title only.
import { esc } from "../shell/html.js";
import { t } from "../i18n/index.js";
import { languageSwitch } from "../i18n/switch.js";
import { themeSwitch } from "../shell/theme.js";
import { pluginsView } from "./plugins.js";
import { pluginsFlows } from "./pluginsFlows.js";
import { openPictureViewer } from "./pictureViewer.js";

const section = (name, titleKey, body = "") =>
  `<section class="view view-${name}"><header class="head"><h1>${esc(t(titleKey))}</h1></header>${body}</section>`;

const settingRow = (titleKey, leadKey, control) =>
  `<div class="set-row"><div class="set-text"><b>${esc(t(titleKey))}</b><p>${esc(t(leadKey))}</p></div>${control}</div>`;

export const views = {
  home: () => section("home", "home.title"),
  plugins: pluginsView,
  apps: () => section("apps", "show.app.title"),
  tools: () => section("tools", "show.tool.title"),
  ecosystem: () => section("ecosystem", "show.ecosystem.title"),
  news: () => section("news", "news.title"),
  beta: () => section("beta", "beta.title"),
  settings: (ctx) =>
    section(
      "settings",
      "settings.title",
      `<div class="panel">` +
        settingRow("settings.lang", "settings.langLead", languageSwitch()) +
        settingRow("settings.theme", "settings.themeLead", themeSwitch(ctx.themeChoice)) +
        `</div>`,
    ),
  account: () => section("account", "account.title"),
};

// The actions the delegated input calls, by hook name.
export const flows = { ...pluginsFlows, zoom: openPictureViewer };

// The program-update banner at the top of the main column; nothing while no
// update is known.
export function updateBanner() {
  return "";
}
