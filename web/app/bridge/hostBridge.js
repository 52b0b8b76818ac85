// Requests to the computer inside the program's window, through the command
// bridge that the host injects as window.tarnHost.
import { AppError, failureText } from "../model/appError.js";
import { pageFailure } from "../i18n/index.js";

// The host's rejection: its text as sent, with the same failure in each language.
function hostFailure(failure) {
  return new AppError(failureText(failure), "error", failure?.text);
}

async function quietly(promise) {
  try {
    await promise;
  } catch {
    // nothing to tell the user
  }
}

export class HostBridge {
  simulated = false;

  constructor(win) {
    this.win = win;
    this.tray = null;
  }

  // The host's glue is looked up at the first operation that needs it.
  glue() {
    const glue = this.win.tarnHost;
    if (!glue) throw pageFailure("err.hostUnavailable");
    return glue;
  }

  // Every command goes through here; a rejection becomes an AppError carrying
  // the host's own text and its form in each language. Nothing is retried.
  async run(command, args = {}) {
    try {
      return await this.glue().invoke(command, args);
    } catch (failure) {
      throw failure instanceof AppError ? failure : hostFailure(failure);
    }
  }

  async listen(event, handler) {
    try {
      return await this.glue().listen(event, handler);
    } catch (failure) {
      throw hostFailure(failure);
    }
  }

  // Subscribed for exactly as long as the command runs, success or failure.
  async during(event, handler, work) {
    const unlisten = await this.listen(event, handler);
    try {
      return await work();
    } finally {
      await quietly(Promise.resolve().then(() => unlisten?.()));
    }
  }

  machineInfo() {
    return this.run("machine_info");
  }

  scan(products) {
    return this.run("scan_installed", { products });
  }

  detectExternal(items) {
    return this.run("detect_external", { items });
  }

  // Two installs may run together: each sees only its own product's progress.
  async install(descriptor, name, onProgress, kind) {
    const args = {
      product_id: descriptor.product_id,
      name,
      url: descriptor.url,
      sha256: descriptor.sha256,
      size_bytes: descriptor.size_bytes,
      version: descriptor.version,
    };
    if (kind) args.kind = kind;
    const forThisProduct = (progress) => {
      if (progress?.product_id === descriptor.product_id) onProgress?.(progress);
    };
    await this.during("install-progress", forThisProduct, () => this.run("install_release", { args }));
  }

  async uninstall(productId, name) {
    await this.run("uninstall_product", { productId, name });
  }

  async openApp(name, winUninstallKey, bundleId) {
    await this.run("open_external_app", {
      name,
      winUninstallKey: winUninstallKey ?? null,
      bundleId: bundleId ?? null,
    });
  }

  async removeLegacy(name) {
    await this.run("remove_legacy_copy", { name });
  }

  async appVersion() {
    try {
      return await this.glue().appVersion();
    } catch (failure) {
      throw hostFailure(failure);
    }
  }

  latestRelease() {
    return this.run("tarn_latest");
  }

  // When the update proceeds the host ends the program without answering.
  selfUpdate(onProgress) {
    const report = (p) => onProgress?.(p?.received, p?.total);
    return this.during("tarn-update-progress", report, () => this.run("tarn_self_update"));
  }

  // One subscription for the life of the document.
  async onTray(callback) {
    if (this.tray) return;
    this.tray = this.listen("tray", (choice) => callback(choice));
    await quietly(this.tray);
  }

  async setTrayLanguage(lang) {
    await quietly(this.run("set_tray_language", { lang }));
  }

  installLocation() {
    return this.run("install_location");
  }

  // `system`: the system's shared folder, where the default is the user's own.
  chooseVst3Folder(reset, system = false) {
    return this.run("choose_vst3_folder", system ? { reset: false, system: true } : { reset: Boolean(reset) });
  }

  async openUrl(url) {
    try {
      await this.glue().openUrl(url);
    } catch (failure) {
      throw hostFailure(failure);
    }
  }

  // The links the program was started with come first, then each later one.
  async onDeepLink(callback) {
    let pending = null;
    try {
      pending = await this.glue().startupLinks();
    } catch {
      pending = null;
    }
    for (const url of pending ?? []) callback(url);
    await quietly(
      this.listen("deep-link", (payload) => {
        for (const url of [].concat(payload ?? [])) callback(url);
      }),
    );
  }
}
