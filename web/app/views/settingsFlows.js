// What the settings view's controls do: the two account preferences and the
// VST3 folder on Windows and Linux.

// Which account preference each switch holds.
export const SWITCH_PREFS = { betaSwitch: "beta_opt_in", newsSwitch: "news_opt_in" };

// A preference is stored in the account, then read back with the catalogue:
// the switch shows what the service holds, never a guess.
export async function toggleSwitch(ctx, el) {
  const key = SWITCH_PREFS[el.id];
  if (!key) return;
  if (ctx.state.switching.has(key)) return;
  ctx.state.switching.add(key);
  const value = el.getAttribute("aria-checked") !== "true";
  try {
    await ctx.service.setPrefs({ [key]: value });
    await ctx.loadCatalog();
    if (key === "beta_opt_in") ctx.showToast(ctx.t(value ? "toast.betaOn" : "toast.betaOff"));
  } catch (failure) {
    ctx.showToast(ctx.errorText(failure));
  } finally {
    ctx.state.switching.delete(key);
  }
  ctx.render();
}

// Choose (the host's folder picker), take the system's folder, or go back to
// the default one; the installed versions are then read from wherever the
// plugins now go.
export async function vst3Folder(ctx, reset, system = false) {
  try {
    ctx.state.installLocation = await ctx.host.chooseVst3Folder(reset, system);
    await ctx.rescanInventory();
  } catch (failure) {
    ctx.showToast(ctx.errorText(failure));
  }
  ctx.render();
}

export const settingsFlows = { toggleSwitch, vst3Folder };
