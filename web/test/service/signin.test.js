// The sign-in screens inside the real shell, with the real client against the
// local service and the simulated host: form rules, messages in place, mode and
// language switches, and the returns through deep links.
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { AUTH_STORAGE_KEY } from "../../app/service/client.js";
import { chooseGoogleAccount, deepLinkOf, followLink, memoryStorage, outbox, startService, uniqueEmail } from "./devservice.js";
import { closeClients, recordingClient, startProgram, until } from "./program.js";

let service;
const client = () => recordingClient(service);
const start = (options) => startProgram(service, options);
const demo = () => ({ email: service.info.demo_email, password: service.info.demo_password });

async function confirmedAccount(password) {
  const email = uniqueEmail("screen");
  const c = client();
  await c.signUp(email, password);
  await c.completeOAuth((await followLink((await outbox(service, email))[0].link)).deepLink);
  return email;
}

async function signedInProgram(account = demo()) {
  const program = await start();
  program.type("#email", account.email);
  program.type("#password", account.password);
  program.click("#loginSubmit");
  await until(() => expect(program.$(".app")).not.toBeNull());
  return program;
}

beforeAll(async () => {
  service = await startService();
});
afterAll(async () => {
  await service?.stop();
});
afterEach(() => {
  closeClients();
});

describe("form rules, checked before any request", () => {
  const BAD_EMAIL = "Entre une adresse e-mail valide.";
  const SHORT = "Le mot de passe doit faire au moins 8 caractères.";
  test.each([
    ["signin", "ana@example", "long-enough-1", BAD_EMAIL],
    ["signin", "ana@example.", "long-enough-1", BAD_EMAIL],
    ["signin", "ana maria@example.com", "long-enough-1", BAD_EMAIL],
    ["signin", "  ana@example.com  ", "1234567", SHORT],
    ["signup", "ana@example.com", "1234567", SHORT],
    ["signup", "", "long-enough-1", BAD_EMAIL],
    ["reset", "ana@", null, BAD_EMAIL],
  ])("mode %s, e-mail %j, password %j", async (mode, email, password, message) => {
    const program = await start();
    if (mode !== "signin") program.click(`[data-mode="${mode}"]`);
    program.type("#email", email);
    if (password !== null) program.type("#password", password);
    program.click("#loginSubmit");
    expect(program.message()).toEqual({ text: message, className: "form-msg error", hidden: false });
    // An e-mail field drops surrounding spaces by itself; the form trims them too.
    expect(program.$("#email").value.trim()).toBe(email.trim());
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(program.requests).toEqual([]);
  });

  test("spaces around the e-mail are dropped and the account enters the program", async () => {
    const program = await start();
    program.type("#email", `  ${service.info.demo_email}\t`);
    program.type("#password", service.info.demo_password);
    program.click("#loginSubmit");
    await until(() => expect(program.$(".app")).not.toBeNull());
    const token = program.requests.find((r) => r.url.pathname === "/auth/v1/token");
    expect(JSON.parse(token.body).email).toBe(service.info.demo_email);
    expect(program.ctx.state.catalog.user.email).toBe(service.info.demo_email);
  });
});

describe("the sign-in screen", () => {
  test("the three modes: fields, buttons, autocomplete and focus", async () => {
    const program = await start();
    expect(program.text("h1")).toBe("Connexion");
    expect(program.$("#password").getAttribute("autocomplete")).toBe("current-password");
    expect(program.$("#googleBtn")).not.toBeNull();
    expect(program.$("#formMsg").hidden).toBe(true);
    expect(program.ctx.doc.activeElement.id).toBe("email");

    program.click('[data-mode="signup"]');
    expect(program.text("h1")).toBe("Créer un compte");
    expect(program.text("#loginSubmit")).toBe("Créer mon compte");
    expect(program.$("#password").getAttribute("autocomplete")).toBe("new-password");
    expect(program.text(".login-modes")).toBe("J'ai déjà un compte");

    program.click('[data-mode="signin"]');
    program.click('[data-mode="reset"]');
    expect(program.text("h1")).toBe("Mot de passe oublié");
    expect(program.$("#password")).toBeNull();
    expect(program.$("#googleBtn")).toBeNull();
    expect(program.text("#loginSubmit")).toBe("Recevoir le lien");
  });

  test("switching modes keeps the e-mail and drops the message; the focus goes to the password", async () => {
    const program = await start();
    program.type("#email", "ana@example");
    program.click("#loginSubmit");
    expect(program.message().hidden).toBe(false);
    program.click('[data-mode="signup"]');
    expect(program.$("#email").value).toBe("ana@example");
    expect(program.message()).toEqual({ text: "", className: "form-msg error", hidden: true });
    expect(program.ctx.doc.activeElement.id).toBe("password");
  });

  test("switching the language redraws the same mode with the typed e-mail and without the message", async () => {
    const program = await start();
    program.click('[data-mode="signup"]');
    program.type("#email", "ana@example");
    program.click("#loginSubmit");
    program.click('[data-lang="en"]');
    expect(program.text("h1")).toBe("Create an account");
    expect(program.$("#email").value).toBe("ana@example");
    expect(program.$("#formMsg").hidden).toBe(true);
    expect(program.ctx.doc.documentElement.lang).toBe("en");
  });

  test("a wrong password: the message in place, both texts kept, the button usable again", async () => {
    const program = await start({ lang: "en" });
    program.type("#email", service.info.demo_email);
    program.type("#password", "not-the-password");
    program.click("#loginSubmit");
    expect(program.$("#loginSubmit").disabled).toBe(true);
    await until(() => expect(program.message().text).toBe("Wrong email address or password."));
    expect(program.$("#email").value).toBe(service.info.demo_email);
    expect(program.$("#password").value).toBe("not-the-password");
    expect(program.$("#loginSubmit").disabled).toBe(false);
  });

  test("creating an account for an existing address stays in mode signup with the service's refusal", async () => {
    const program = await start();
    program.click('[data-mode="signup"]');
    program.type("#email", service.info.demo_email);
    program.type("#password", "whatever-1234");
    program.click("#loginSubmit");
    await until(() => expect(program.message().text).toBe("Un compte existe déjà avec cette adresse. Connecte-toi."));
    expect(program.text("h1")).toBe("Créer un compte");
  });
});

describe("account creation and the confirmation link", () => {
  test("created, then the link on this computer signs in with a welcome", async () => {
    const program = await start({ lang: "en" });
    const email = uniqueEmail("created");
    program.click('[data-mode="signup"]');
    program.type("#email", email);
    program.type("#password", "first-password");
    program.click("#loginSubmit");
    await until(() =>
      expect(program.message()).toEqual({
        text: `Account created. Click the link sent to ${email} on this computer: Mervanto Tarn will sign you in.`,
        className: "form-msg info",
        hidden: false,
      }),
    );
    expect(program.text("h1")).toBe("Sign in");
    expect(program.$("#email").value).toBe(email);

    const { page, deepLink } = await followLink((await outbox(service, email))[0].link);
    expect(page.startsWith(`${service.info.site_url}/en/tarn/account-confirmed/`)).toBe(true);
    await program.link(deepLink);
    expect(program.toast()).toBe("Email address confirmed, welcome!");
    await until(() => expect(program.$(".app")).not.toBeNull());
    expect(program.ctx.state.catalog.user.email).toBe(email);

    // Inside the program a further confirmation link changes nothing.
    program.requests.length = 0;
    await program.link(deepLink);
    expect(program.requests).toEqual([]);
    expect(program.$(".app")).not.toBeNull();
  });

  test("a link opened on another computer confirms but asks to sign in; a spent one says so", async () => {
    const email = uniqueEmail("elsewhere");
    await client().signUp(email, "first-password");
    const { deepLink } = await followLink((await outbox(service, email))[0].link);
    const program = await start();
    await program.link(deepLink);
    expect(program.message()).toEqual({
      text: "Adresse confirmée : connecte-toi avec ton e-mail et ton mot de passe.",
      className: "form-msg info",
      hidden: false,
    });
    const spent = await followLink((await outbox(service, email))[0].link);
    expect(spent.deepLink).toMatch(/[?&]error_code=/);
    await program.link(spent.deepLink);
    expect(program.message().text).toMatch(/^Ce lien de confirmation n'est plus valable ou a déjà servi\./);
    expect(program.message().className).toBe("form-msg error");
  });
});

describe("Google sign-in", () => {
  test("start: the browser gets the address and the screen waits; the return enters the program", async () => {
    const program = await start();
    program.click("#googleBtn");
    await until(() =>
      expect(program.message()).toEqual({
        text: "Termine la connexion dans ton navigateur : l'app reprend toute seule.",
        className: "form-msg info",
        hidden: false,
      }),
    );
    expect(program.host.opened).toHaveLength(1);
    const page = await chooseGoogleAccount(service, program.host.opened[0], { email: service.info.demo_email });
    await program.link(await deepLinkOf(page));
    await until(() => expect(program.$(".app")).not.toBeNull());

    // Signed in and nothing asked: a further Google return is ignored.
    program.requests.length = 0;
    await program.link("mervantotarn://auth?code=whatever");
    expect(program.requests).toEqual([]);
    expect(program.$(".app")).not.toBeNull();
  });

  test("a refusal returns to the sign-in screen with the provider's words", async () => {
    const program = await start({ lang: "en" });
    program.click('[data-mode="signup"]');
    program.click("#googleBtn");
    await until(() => expect(program.host.opened).toHaveLength(1));
    const page = await chooseGoogleAccount(service, program.host.opened[0], { choice: "refuse" });
    expect(page.startsWith(`${service.info.site_url}/en/tarn/sign-in/`)).toBe(true);
    await program.link(await deepLinkOf(page));
    expect(program.text("h1")).toBe("Sign in");
    expect(program.message()).toEqual({
      text: "Google sign-in refused: The user cancelled the Google sign-in",
      className: "form-msg error",
      hidden: false,
    });
  });

  test("a link of the program's scheme for something else is ignored", async () => {
    const program = await start();
    const before = program.ctx.root.innerHTML;
    await program.link("mervantotarn://settings?code=1");
    expect(program.requests).toEqual([]);
    expect(program.ctx.root.innerHTML).toBe(before);
  });
});

describe("password reset", () => {
  test("request, link, new-password screen: short and unchanged refused, new one saved", async () => {
    const email = await confirmedAccount("old-password-1");
    const program = await start();
    program.click('[data-mode="reset"]');
    program.type("#email", email);
    program.click("#loginSubmit");
    await until(() => expect(program.message().text).toBe(
      `Lien envoyé à ${email}. Ouvre-le sur cet ordinateur : Mervanto Tarn te demandera ton nouveau mot de passe.`,
    ));
    expect(program.text("h1")).toBe("Connexion");
    const recover = program.requests.find((r) => r.url.pathname === "/auth/v1/recover");
    expect(Object.keys(JSON.parse(recover.body)).sort()).toEqual(["code_challenge", "code_challenge_method", "email", "gotrue_meta_security"]);

    const mail = (await outbox(service, email)).find((m) => m.kind === "recovery");
    await program.link((await followLink(mail.link)).deepLink);
    await until(() => expect(program.$("#newPasswordForm")).not.toBeNull());
    expect(program.ctx.state.signIn.newPasswordActive).toBe(true);
    expect(program.text("h1")).toBe("Nouveau mot de passe");
    expect(program.text(".login-lead")).toBe(`Choisis le nouveau mot de passe du compte ${email}.`);
    expect(program.ctx.doc.activeElement.id).toBe("newPassword");

    program.type("#newPassword", "short12");
    program.click("#newPasswordSubmit");
    expect(program.message().text).toBe("Le mot de passe doit faire au moins 8 caractères.");
    program.type("#newPassword", "old-password-1");
    program.click("#newPasswordSubmit");
    await until(() => expect(program.message().text).toBe("Choisis un mot de passe différent de l'ancien."));
    expect(program.$("#newPasswordSubmit").disabled).toBe(false);

    // The language switch redraws the same screen.
    program.click('[data-lang="en"]');
    await until(() => expect(program.text("h1")).toBe("New password"));

    program.type("#newPassword", "new-password-2");
    program.click("#newPasswordSubmit");
    await until(() => expect(program.$(".app")).not.toBeNull());
    expect(program.toast()).toBe("Password changed");
    expect(program.ctx.state.signIn.newPasswordActive).toBe(false);
    await client().signIn(email, "new-password-2");
  });

  test("cancel ends the recovery session and shows the sign-in screen", async () => {
    const email = await confirmedAccount("old-password-1");
    const program = await start();
    await program.ctx.service.resetPassword(email);
    const mail = (await outbox(service, email)).find((m) => m.kind === "recovery");
    await program.link((await followLink(mail.link)).deepLink);
    await until(() => expect(program.$("#newPasswordCancel")).not.toBeNull());
    program.click("#newPasswordCancel");
    await until(() => expect(program.$("#loginForm")).not.toBeNull());
    expect(program.text("h1")).toBe("Connexion");
    expect(program.ctx.state.signIn.newPasswordActive).toBe(false);
    expect(program.storage.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });

  test("a link from another computer, and a spent link while inside the program", async () => {
    const email = await confirmedAccount("old-password-1");
    await client().resetPassword(email);
    const mail = (await outbox(service, email)).find((m) => m.kind === "recovery");
    const { deepLink } = await followLink(mail.link);

    const program = await start();
    await program.link(deepLink);
    expect(program.text("h1")).toBe("Mot de passe oublié");
    expect(program.message().text).toBe(
      "Ouvre le lien sur l'ordinateur où tu as demandé le nouveau mot de passe. Demande un nouveau lien ci-dessous.",
    );
    expect(program.ctx.state.signIn.newPasswordActive).toBe(false);

    const inside = await signedInProgram();
    await inside.link("mervantotarn://reset?error=access_denied&error_code=otp_expired");
    expect(inside.toast()).toBe("Ce lien de mot de passe n'est plus valable ou a déjà servi.");
    expect(inside.$(".app")).not.toBeNull();
    expect(inside.ctx.state.catalog).not.toBeNull();
  });
});

describe("start with a stored session", () => {
  test("a session ended on another computer: entering signs out and shows the service's words", async () => {
    const storage = memoryStorage();
    await recordingClient(service, { storage }).signIn(service.info.demo_email, service.info.demo_password);
    const elsewhere = memoryStorage();
    elsewhere.setItem(AUTH_STORAGE_KEY, storage.getItem(AUTH_STORAGE_KEY));
    await recordingClient(service, { storage: elsewhere }).signOut();

    const program = await start({ storage, lang: "en" });
    await until(() => expect(program.$("#loginForm")).not.toBeNull());
    expect(program.message()).toEqual({ text: "Session expired: please sign in again.", className: "form-msg error", hidden: false });
    expect(program.text("h1")).toBe("Sign in");
    expect(storage.getItem(AUTH_STORAGE_KEY)).toBeNull();
    expect(program.requests.some((r) => r.url.pathname === "/auth/v1/logout")).toBe(true);
  });
});
