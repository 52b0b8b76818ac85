// The flows that change the computer: install, update and reinstall of one
// product, update of all, uninstall, removal of a legacy copy, launching an app.
// They run on the document's event loop; the per-product busy mark is the one
// lock, so two installs of different products may run side by side.
import { productStatus, readMemo, writeMemo } from "../model/inventory.js";
import { isPlugin, isStoreDistributed } from "../model/products.js";
import { isNewer } from "../model/version.js";
import { isLaunchable } from "./productRow.js";

const DOWNLOAD_SHARE = 95;
const INSTALL_PCT = 98;

const productOf = (ctx, id) => (ctx.state.catalog?.products ?? []).find((p) => p.id === id) ?? null;

// Download progress fills the bar up to 95 %; the rest belongs to placing.
// Without a length from the server the total is the size the catalogue
// announced, which a larger file overruns: the label then stops at 100 %.
export function progressOf(event, t) {
  if (event?.phase === "download") {
    const share = Math.min(1, (Number(event.received) || 0) / Math.max(1, Number(event.total) || 0));
    return {
      pct: share * DOWNLOAD_SHARE,
      label: t("busy.downloading", { pct: Math.round(share * 100) }),
    };
  }
  return { pct: INSTALL_PCT, label: t("busy.installing") };
}

// Remembers the catalogue version the program installed next to the version
// the host reports for it right now, so a bundle reporting "1.3" keeps showing
// as the "1.3.0" that was installed.
function rememberInstall(state, id, version) {
  const memo = readMemo();
  memo[id] = { v: version, plist: state.local?.[id]?.version ?? null };
  writeMemo(memo);
  if (state.local?.[id]) state.local[id].tarn_version = version;
}

// One flow at a time on one product: while it runs the row shows only its
// progress, without its menu, and every other flow asked for it is ignored, so
// that an uninstall never meets an install of the same plugin half-way.
async function whileBusy(ctx, id, progress, work) {
  const { state } = ctx;
  if (state.busy[id]) return;
  state.busy[id] = progress;
  if (state.menuFor === id) state.menuFor = null;
  ctx.render();
  try {
    await work();
  } catch (failure) {
    ctx.showToast(ctx.errorText(failure));
  } finally {
    delete state.busy[id];
    ctx.render();
  }
}

// Reported once the host has placed the release, never when the link is handed
// out: a refused or broken-off install leaves the history as it was. A failed
// report costs the history one line, not the install.
async function journalInstall(service, id, version, channel, kind) {
  try {
    await service.installed(id, version, channel, kind);
  } catch {
    // the plugin is placed all the same
  }
}

// The inventory holds the app at this version or a later one. An app found
// without a version of its own ("0.0.0") is taken as found: nothing says it is
// another.
function appFound(state, id, version) {
  const found = state.local?.[id]?.version;
  if (!found) return false;
  return found === "0.0.0" || !isNewer(version, found);
}

export async function installProduct(ctx, id, channel, kind) {
  const { state, service, host } = ctx;
  const product = productOf(ctx, id);
  if (!product) return;
  await whileBusy(ctx, id, { pct: 0, label: ctx.t("busy.preparing") }, async () => {
    const descriptor = await service.install(id, channel, kind);
    const onProgress = (event) => {
      if (!state.busy[id]) return;
      state.busy[id] = progressOf(event, ctx.t);
      ctx.render();
    };
    const name = product.detect?.name || product.name;
    const plugin = isPlugin(product);
    await host.install(descriptor, name, onProgress, plugin ? undefined : "installer");
    // The host placed a plugin itself; an app's installer only ended, and the
    // app counts as installed once the inventory finds it.
    if (plugin) await journalInstall(service, id, descriptor.version, channel, kind);
    await ctx.rescanInventory();
    if (plugin) rememberInstall(state, id, descriptor.version);
    else if (!appFound(state, id, descriptor.version)) {
      ctx.showToast(ctx.t("toast.installerEndedNotFound", { name: product.name, v: descriptor.version }));
      return;
    } else await journalInstall(service, id, descriptor.version, channel, kind);
    ctx.showToast(ctx.t("toast.installed", { name: product.name, v: descriptor.version }));
  });
}

// One product after the other, in catalogue order; each failure ends in its
// own toast and the pass goes on.
// One pass at a time: a second click while one runs would start the next
// products beside the one installing.
export async function updateAll(ctx, scope) {
  const { state } = ctx;
  const { platform } = state;
  if (state.updatingAll) return;
  const pending = (state.catalog?.products ?? []).filter(
    (p) =>
      (scope !== "plugins" || isPlugin(p)) &&
      !isStoreDistributed(p, platform) &&
      productStatus(p, state, platform).action === "update",
  );
  state.updatingAll = true;
  try {
    for (const product of pending) await installProduct(ctx, product.id, "stable", "update");
  } finally {
    state.updatingAll = false;
  }
}

export async function uninstallProduct(ctx, id) {
  const { state, service, host } = ctx;
  const product = productOf(ctx, id);
  if (!product) return;
  const entry = state.local?.[id];
  const version = entry?.tarn_version || entry?.version || "";
  // The host says nothing until it has finished: the bar stands where an
  // install's last step stands.
  await whileBusy(ctx, id, { pct: INSTALL_PCT, label: ctx.t("busy.uninstalling") }, async () => {
    await host.uninstall(id, product.name);
    try {
      await service.uninstalled(id, version || "0.0.0", "stable");
    } catch {
      // the journal misses one line; the plugin is gone all the same
    }
    await ctx.rescanInventory();
    ctx.showToast(ctx.t("toast.uninstalled", { name: product.name }));
  });
}

export async function removeLegacy(ctx, id) {
  const product = productOf(ctx, id);
  if (!product) return;
  await whileBusy(ctx, id, { pct: INSTALL_PCT, label: ctx.t("busy.removing") }, async () => {
    await ctx.host.removeLegacy(product.name);
    await ctx.rescanInventory();
    ctx.showToast(ctx.t("toast.legacyRemoved"));
  });
}

// A product of the catalogue, or a showcase entry whose detection found it.
function launchTarget(ctx, id) {
  const { state } = ctx;
  const product = productOf(ctx, id);
  if (product) {
    if (!isLaunchable(product, state)) return null;
    const detect = product.detect ?? {};
    return { name: detect.name || product.name, key: detect.win_uninstall_key, bundle: detect.bundle_id };
  }
  const entry = (state.catalog?.showcase ?? []).find((e) => e?.id === id);
  const detect = entry?.link?.detect;
  if (!detect || detect.kind !== "app" || !state.external?.[id]?.installed) return null;
  return { name: detect.name || entry.name, key: detect.win_uninstall_key, bundle: detect.bundle_id };
}

export async function launch(ctx, id) {
  const target = launchTarget(ctx, id);
  if (!target) return;
  try {
    await ctx.host.openApp(target.name, target.key, target.bundle);
  } catch {
    ctx.showToast(ctx.t("toast.openFailed", { name: target.name }));
    try {
      await ctx.rescanInventory();
    } catch {
      // the row keeps what the last scan said
    }
    ctx.render();
  }
}

const ACTIONS = new Set(["install", "update", "reinstall"]);

export function productAction(ctx, act, id, channel) {
  if (act === "launch") return launch(ctx, id);
  if (ACTIONS.has(act)) return installProduct(ctx, id, channel, act);
}

export function menuEntry(ctx, entry, id) {
  const { state } = ctx;
  state.menuFor = null;
  switch (entry) {
    case "reinstall":
      return installProduct(ctx, id, "stable", "reinstall");
    case "notes":
      state.openNotes.add(id);
      return ctx.render();
    case "uninstall":
      return uninstallProduct(ctx, id);
    case "legacy":
      return removeLegacy(ctx, id);
    default:
      return ctx.render();
  }
}

export const pluginsFlows = { productAction, menuEntry, updateAll };
