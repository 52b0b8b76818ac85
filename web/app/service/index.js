// The service client and the sign-in screens, as the shell uses them.
import { createScreens } from "./screens.js";
import { createDeepLinks } from "./deepLinks.js";

export { createServiceClient } from "./client.js";

// `show` draws the sign-in screen in mode "signin" (start, sign-out, session
// ended), `redraw` draws the current screen again after a language change,
// `newPasswordActive` freezes the main screen, `routeDeepLink` takes the
// program's deep links.
export function createSignIn(ctx) {
  const vars = { mode: "signin", googlePending: false, email: "" };
  const screen = { newPasswordActive: false };
  const screens = createScreens(ctx, vars, screen);
  return Object.assign(screen, {
    show(message = "", style = "error") {
      vars.mode = "signin";
      screens.showSignIn(message, style);
    },
    redraw() {
      if (screen.newPasswordActive) screens.showNewPassword();
      else screens.showSignIn();
    },
    showNewPassword: screens.showNewPassword,
    routeDeepLink: createDeepLinks(ctx, vars, screen, screens),
  });
}
