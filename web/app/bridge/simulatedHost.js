// Stands in for the host when the document runs in an ordinary browser: a small
// in-memory inventory and installs with timed progress. No host, no network.
import { APP_VERSION, SITE_URL } from "../service/config.js";

const START_INVENTORY = {
  orvane: "2.0.0",
  tilbec: "1.0.0",
  mirolane: "1.3.0",
  stavik: "1.1.0",
  quentor: "1.0.0",
  "keld-mora": "1.3.0",
  "keld-sira": "1.2.0",
};
const LEGACY_COPY = "mirolane";
const DOWNLOAD_STEPS = 14;
const STEP_MS = 90;
const INSTALL_MS = 400;

const LOCATION = {
  platform: "macos",
  vst3: "~/Library/Audio/Plug-Ins/VST3",
  au: "~/Library/Audio/Plug-Ins/Components",
  custom: false,
};

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class SimulatedHost {
  simulated = true;

  constructor(win = globalThis) {
    this.win = win;
    this.installed = new Map(Object.entries(START_INVENTORY));
    this.deepLinkCallback = null;
  }

  async machineInfo() {
    return { name: "Ce Mac (démo)", os: "navigateur", app_version: APP_VERSION };
  }

  async scan(products) {
    const result = {};
    for (const { id } of products) {
      const version = this.installed.get(id) ?? null;
      result[id] = {
        version,
        bundles: [],
        has_legacy_system_copy: id === LEGACY_COPY && version !== null,
      };
    }
    return result;
  }

  // Each call finds its first item at 1.0.8 until it is installed here, and the
  // apps installed here at the version they were installed at.
  async detectExternal(items) {
    if (!items?.length) return {};
    const found = { [items[0].id]: { installed: true, version: "1.0.8", latest: "1.0.8" } };
    for (const { id } of items) {
      const version = this.installed.get(id);
      if (version) found[id] = { installed: true, version, latest: version };
    }
    return found;
  }

  async install(descriptor, name, onProgress) {
    const total = Number(descriptor.size_bytes) || 0;
    const report = (phase, received) =>
      onProgress?.({ product_id: descriptor.product_id, phase, received, total });
    for (let step = 0; step * (total / DOWNLOAD_STEPS) < total; step++) {
      report("download", Math.floor((step * total) / DOWNLOAD_STEPS));
      await pause(STEP_MS);
    }
    report("install", total);
    await pause(INSTALL_MS);
    this.installed.set(descriptor.product_id, descriptor.version);
  }

  async uninstall(productId) {
    this.installed.delete(productId);
  }

  async openApp() {}
  async removeLegacy() {}
  async onTray() {}
  async setTrayLanguage() {}

  async appVersion() {
    return APP_VERSION;
  }

  // Always up to date.
  async latestRelease() {
    return { version: APP_VERSION, url: `${SITE_URL}/tarn/`, notes: { fr: [], en: [] } };
  }

  async selfUpdate() {
    return false;
  }

  async installLocation() {
    return { ...LOCATION };
  }

  async chooseVst3Folder() {
    return { ...LOCATION };
  }

  async openUrl(url) {
    this.win.open?.(url, "_blank", "noopener");
  }

  async onDeepLink(callback) {
    this.deepLinkCallback = callback;
  }
}
