// The views of the main column, by name. Each is a pure function from the shell
// context to an HTML string. Views not yet built show their title only.
import { esc } from "../shell/html.js";
import { t } from "../i18n/index.js";
import { pluginsView } from "./plugins.js";
import { pluginsFlows } from "./pluginsFlows.js";
import { openPictureViewer } from "./pictureViewer.js";
import { betaView } from "./beta.js";
import { settingsFlows, settingsView } from "./settings.js";
import { accountView } from "./account.js";
import { programUpdateFlows, updateBanner } from "./programUpdate.js";

const section = (name, titleKey, body = "") =>
  `<section class="view view-${name}"><header class="head"><h1>${esc(t(titleKey))}</h1></header>${body}</section>`;

export const views = {
  home: () => section("home", "home.title"),
  plugins: pluginsView,
  apps: () => section("apps", "show.app.title"),
  tools: () => section("tools", "show.tool.title"),
  ecosystem: () => section("ecosystem", "show.ecosystem.title"),
  news: () => section("news", "news.title"),
  beta: betaView,
  settings: settingsView,
  account: accountView,
};

// The actions the delegated input calls, by hook name.
export const flows = { ...pluginsFlows, ...settingsFlows, ...programUpdateFlows, zoom: openPictureViewer };

// The program-update banner at the top of the main column.
export { updateBanner };
