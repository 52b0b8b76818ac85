// AppState: the front end's one state record, holding every input of every
// view. Input handlers and flows set its fields and call render; the render
// pass only reads it.
import { readJson } from "../base/storage.js";

// Where the announcements the bell has shown are kept between runs.
export const SEEN_KEY = "tarn-seen";

export function createSignInState() {
  return {
    showing: null, // "signin", "newPassword" or null while the main screen owns the window
    mode: "signin", // of the sign-in screen: "signin", "signup" or "reset"
    email: "", // typed before the screen was drawn again (another mode, a message)
    message: "",
    style: "error", // of the message: "error" or "info"
    pending: false, // a submission is on its way
    googlePending: false, // the browser was sent to Google; its return is expected
    newPasswordActive: false, // a reset link opened the new-password screen: the main screen waits
    resetEmail: null, // the account whose password is being set
  };
}

// `platform`, `themeChoice` and `lang` are found at start-up.
export function createAppState({ platform = "windows", themeChoice = "system", lang = "fr" } = {}) {
  const seen = readJson(SEEN_KEY, []);
  return {
    view: "home",
    filter: "all",
    catalog: null,
    local: {},
    external: {},
    appLatest: {},
    machineName: "",
    platform,
    installLocation: null, // the host's InstallLocation, or null when unknown
    themeChoice, // "light", "dark" or "system"
    lang, // the interface's language, "fr" or "en"
    busy: {},
    switching: new Set(), // account preferences on their way to the service
    openNotes: new Set(),
    menuFor: null,
    notifOpen: false,
    seen: new Set(Array.isArray(seen) ? seen : []), // ids of the announcements the bell has shown
    journal: null, // the account's installation journal once fetched
    journalPending: false,
    loading: true,
    fatal: null, // the failure that stopped the main screen from loading, or null
    zoom: null, // the picture viewer's {src, alt}, or null when closed
    failedImages: new Set(), // addresses of pictures that failed; the views leave them out
    carousel: null, // the slide shown per carousel, once the timer runs
    update: null, // the program-update record, once its checks run
    signIn: createSignInState(),
    entered: false, // entering the main screen has begun once (stored session, link or sign-in)
    session: 0, // counts the sessions ended: what was asked for in an earlier one is dropped
    updatingAll: false, // an "update all" pass is under way
    lastFocusRefresh: -Infinity,
  };
}

// The account signs out or its session ends: its catalogue and journal go,
// and answers to what it asked for that come later are dropped rather than
// shown to whoever signs in next.
export function endSession(state) {
  state.session += 1;
  state.catalog = null;
  state.journal = null;
  state.journalPending = false;
}

// Absent or any value other than false means visible.
export function pluginsVisible(catalog) {
  return catalog?.plugins_visible !== false;
}

// The view the main column shows: the state's, unless the catalogue hides it
// or no view has that name; home then.
export function shownView(state, table) {
  const view = state.view;
  if (!pluginsVisible(state.catalog) && (view === "plugins" || view === "beta")) return "home";
  return table[view] ? view : "home";
}
