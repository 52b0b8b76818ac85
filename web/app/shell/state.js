// AppState: the front end's one state record. Every change sets its fields and
// calls render.
export function createAppState() {
  return {
    view: "home",
    filter: "all",
    catalog: null,
    local: {},
    external: {},
    appLatest: {},
    machineName: "",
    busy: {},
    openNotes: new Set(),
    menuFor: null,
    notifOpen: false,
    seen: null, // ids of the announcements the bell has shown, read from storage on the first render
    journal: null,
    loading: true,
    zoom: null, // the picture viewer's {src, alt}, or null when closed
  };
}

export const VIEWS = ["home", "plugins", "apps", "tools", "ecosystem", "news", "beta", "settings", "account"];

// Absent or any value other than false means visible.
export function pluginsVisible(catalog) {
  return catalog?.plugins_visible !== false;
}
