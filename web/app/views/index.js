// The views of the main column, by name. Each is a pure function from the shell
// context to an HTML string.
import { pluginsView } from "./plugins.js";
import { pluginsFlows } from "./pluginsFlows.js";
import { openPictureViewer } from "./pictureViewerFlows.js";
import { betaView } from "./beta.js";
import { settingsView } from "./settings.js";
import { settingsFlows } from "./settingsFlows.js";
import { accountView } from "./account.js";
import { updateBanner } from "./programUpdate.js";
import { programUpdateFlows } from "./programUpdateFlows.js";
import { homeView } from "./home.js";
import { showcaseView } from "./showcase.js";
import { newsView } from "./news.js";
import { carouselFlows } from "./carouselFlows.js";

export const views = {
  home: homeView,
  plugins: pluginsView,
  apps: (ctx) => showcaseView(ctx, "apps"),
  tools: (ctx) => showcaseView(ctx, "tools"),
  ecosystem: (ctx) => showcaseView(ctx, "ecosystem"),
  news: newsView,
  beta: betaView,
  settings: settingsView,
  account: accountView,
};

// The actions the delegated input calls, by hook name.
export const flows = { ...pluginsFlows, ...settingsFlows, ...programUpdateFlows, ...carouselFlows, zoom: openPictureViewer };

// The program-update banner at the top of the main column.
export { updateBanner };
