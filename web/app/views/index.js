// The views of the main column by name, the whole-window screens the render
// pass draws, and the flows the delegated input calls. Each view is a pure
// function from the state to an HTML string.
import { pluginsView } from "./plugins.js";
import { pluginsFlows } from "./pluginsFlows.js";
import { openPictureViewer } from "./pictureViewerFlows.js";
import { pictureViewerHtml } from "./pictureViewer.js";
import { betaView } from "./beta.js";
import { settingsView } from "./settings.js";
import { settingsFlows } from "./settingsFlows.js";
import { accountView } from "./account.js";
import { programUpdateFlows } from "./programUpdateFlows.js";
import { homeView } from "./home.js";
import { showcaseView } from "./showcase.js";
import { newsView } from "./news.js";
import { carouselFlows } from "./carouselFlows.js";
import { fatalHtml, loadingHtml, mainScreenParts } from "./frame.js";
import { newPasswordHtml, signInHtml } from "./signIn.js";
import { shownView } from "../shell/state.js";

export const views = {
  home: homeView,
  plugins: pluginsView,
  apps: (state) => showcaseView(state, "apps"),
  tools: (state) => showcaseView(state, "tools"),
  ecosystem: (state) => showcaseView(state, "ecosystem"),
  news: newsView,
  beta: betaView,
  settings: settingsView,
  account: accountView,
};

// What the render pass draws, with `table` as the main column's views.
export function screensFor(table = views) {
  return {
    shownView: (state) => shownView(state, table),
    main: (state, view) => mainScreenParts(state, table, view),
    loading: (state) => loadingHtml(state.lang),
    fatal: (state) => fatalHtml(state.fatal, state.lang),
    signIn: (state) => signInHtml(state.signIn, state.lang),
    newPassword: (state) => newPasswordHtml(state.signIn, state.lang),
    pictureViewer: (state) => pictureViewerHtml(state.zoom, state.lang),
  };
}

// The actions the delegated input calls, by hook name.
export const flows = { ...pluginsFlows, ...settingsFlows, ...programUpdateFlows, ...carouselFlows, zoom: openPictureViewer };
