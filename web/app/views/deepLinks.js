// The program's deep links: Google return, address confirmation and password
// reset. A link may arrive at any moment, also while the user is inside the
// program; the entry tests keep a session in use from being disturbed.
import { linkCarriesError } from "../service/links.js";

// `screens`: the sign-in flows' showSignIn and showNewPassword.
export function createDeepLinks(ctx, screens) {
  const { service, state } = ctx;
  const vars = state.signIn;

  async function googleReturn(link) {
    if (!link.startsWith("mervantotarn://auth")) return;
    if (state.catalog && !vars.googlePending) return;
    vars.googlePending = false;
    try {
      await service.completeOAuth(link);
    } catch (failure) {
      vars.mode = "signin";
      screens.showSignIn(ctx.errorText(failure));
      return;
    }
    await ctx.enterApp();
  }

  async function confirmed(link) {
    if (state.catalog || vars.newPasswordActive) return;
    vars.mode = "signin";
    if (linkCarriesError(link)) return screens.showSignIn(ctx.t("confirm.expired"));
    try {
      await service.completeOAuth(link);
    } catch {
      // The service confirmed the address even when this computer cannot
      // finish the exchange.
      return screens.showSignIn(ctx.t("confirm.signIn"), "info");
    }
    ctx.showToast(ctx.t("confirm.done"));
    await ctx.enterApp();
  }

  function resetWayOut(long, short) {
    vars.newPasswordActive = false;
    if (state.catalog) {
      ctx.showToast(ctx.t(short));
      ctx.render();
    } else {
      vars.mode = "reset";
      screens.showSignIn(ctx.t(long));
    }
  }

  async function reset(link) {
    if (linkCarriesError(link)) return resetWayOut("reset.expired", "reset.expiredShort");
    vars.newPasswordActive = true;
    try {
      await service.completeOAuth(link);
    } catch {
      return resetWayOut("reset.otherMac", "reset.otherMacShort");
    }
    await screens.showNewPassword();
  }

  return function routeDeepLink(url) {
    const link = String(url ?? "");
    if (link.startsWith("mervantotarn://confirmed")) return confirmed(link);
    if (link.startsWith("mervantotarn://reset")) return reset(link);
    return googleReturn(link);
  };
}
