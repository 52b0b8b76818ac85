// What the sign-in and new-password screens do: their submissions, the Google
// start, the mode links, and the program's deep links. Their record is
// `state.signIn`; the screens themselves are views of the render pass
// (signIn.js).
//
// The object the shell holds: `show` draws the sign-in screen in mode "signin"
// (start, sign-out, session ended), `redraw` draws the current screen again
// after a language change, `leave` hands the window to the main screen, `click`
// and `submit` take the delegated input of the two screens, `routeDeepLink`
// takes the program's deep links.
import { passwordTooShort, signInProblem } from "../model/formRules.js";
import { createDeepLinks } from "./deepLinks.js";
import { startSea } from "./sea.js";
import { endSession } from "../shell/state.js";

export function createSignIn(ctx) {
  const { service, state } = ctx;
  const vars = state.signIn;
  const $ = (selector) => ctx.root.querySelector(selector);

  function draw(showing, message, style) {
    vars.showing = showing;
    vars.message = message;
    vars.style = style;
    vars.pending = false;
    ctx.render();
    startSea(ctx.win, $("#sea"));
  }

  function showMessage(text, style = "error") {
    if (!vars.showing) return;
    vars.message = text;
    vars.style = style;
    ctx.render();
  }

  function showSignIn(message = "", style = "error") {
    // What was typed stays when the screen is drawn again in another mode.
    const typed = $("#email");
    if (typed) vars.email = typed.value;
    draw("signin", message, style);
    const password = $("#password");
    (vars.email !== "" && password ? password : $("#email"))?.focus();
  }

  async function submitSignIn() {
    const mode = vars.mode;
    const email = ($("#email")?.value ?? "").trim();
    const password = mode === "reset" ? "" : ($("#password")?.value ?? "");
    const problem = signInProblem(mode, email, password);
    if (problem) return showMessage(ctx.t(problem));
    vars.pending = true;
    ctx.render();
    try {
      if (mode === "signin") {
        await service.signIn(email, password);
        await ctx.enterApp();
      } else if (mode === "signup") {
        if ((await service.signUp(email, password)) === "signed_in") {
          await ctx.enterApp();
        } else {
          vars.mode = "signin";
          showSignIn(ctx.t("login.created", { email }), "info");
        }
      } else {
        await service.resetPassword(email);
        vars.mode = "signin";
        showSignIn(ctx.t("login.resetSent", { email }), "info");
      }
    } catch (failure) {
      showMessage(ctx.errorText(failure));
    } finally {
      if (vars.pending) {
        vars.pending = false;
        if (vars.showing) ctx.render();
      }
    }
  }

  async function googleStart() {
    vars.googlePending = true;
    try {
      await ctx.host.openUrl(await service.googleSignInUrl());
      showMessage(ctx.t("login.googlePending"), "info");
    } catch (failure) {
      vars.googlePending = false;
      showMessage(ctx.errorText(failure));
    }
  }

  async function showNewPassword(message = "") {
    vars.newPasswordActive = true;
    let email = null;
    try {
      email = await service.currentEmail();
    } catch {
      email = null;
    }
    // Cancelled or replaced while the address was read.
    if (!vars.newPasswordActive) return;
    vars.resetEmail = email;
    draw("newPassword", message, "error");
    $("#newPassword")?.focus();
  }

  async function submitNewPassword() {
    const password = $("#newPassword")?.value ?? "";
    if (passwordTooShort(password)) return showMessage(ctx.t("login.shortPassword"));
    vars.pending = true;
    ctx.render();
    try {
      await service.updatePassword(password);
    } catch (failure) {
      vars.pending = false;
      showMessage(ctx.errorText(failure));
      return;
    }
    vars.pending = false;
    vars.newPasswordActive = false;
    vars.showing = null;
    ctx.showToast(ctx.t("reset.done"));
    await ctx.enterApp();
  }

  async function cancelNewPassword() {
    vars.newPasswordActive = false;
    try {
      await service.signOut();
    } catch {
      // the recovery session ends with the next start at worst
    }
    endSession(state);
    vars.mode = "signin";
    showSignIn();
  }

  const screens = { showSignIn, showNewPassword };

  return {
    show(message = "", style = "error") {
      vars.mode = "signin";
      showSignIn(message, style);
    },
    redraw() {
      if (vars.newPasswordActive) showNewPassword();
      else showSignIn();
    },
    // The main screen takes the window over (enterApp).
    leave() {
      vars.showing = null;
    },
    // True when the click belonged to one of the two screens.
    click(target) {
      if (!vars.showing) return false;
      const link = target.closest("[data-mode]");
      if (link) {
        vars.mode = link.dataset.mode;
        showSignIn();
      } else if (target.closest("#googleBtn")) {
        googleStart();
      } else if (target.closest("#newPasswordCancel")) {
        cancelNewPassword();
      } else {
        return false;
      }
      return true;
    },
    submit(form) {
      if (form.id === "loginForm" && vars.showing === "signin") submitSignIn();
      else if (form.id === "newPasswordForm" && vars.showing === "newPassword") submitNewPassword();
    },
    showNewPassword,
    routeDeepLink: createDeepLinks(ctx, screens),
  };
}
