// The service client against the real local service: accounts, returns through
// deep links, the function wrapper's failures, the catalogue and the requests.
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { AUTH_STORAGE_KEY, VERIFIER_KEY } from "../../app/service/client.js";
import { chooseGoogleAccount, deepLinkOf, followLink, outbox, startService, uniqueEmail } from "./devservice.js";
import { closeClients, recordingClient } from "./program.js";

let service;
let fixture; // a loopback server answering what the local service never does

let lang = "fr"; // the language the user reads, as the state would hold it

function client(options) {
  const c = recordingClient(service, options);
  c.useLanguage(() => lang);
  return c;
}

const demo = () => ({ email: service.info.demo_email, password: service.info.demo_password });

async function signedIn(account = demo()) {
  const c = client();
  await c.signIn(account.email, account.password);
  return c;
}

// A new account whose address is confirmed, signed in on its own computer.
async function confirmedAccount(password) {
  const email = uniqueEmail("web");
  const c = client();
  expect(await c.signUp(email, password)).toBe("confirm_email");
  const [mail] = await outbox(service, email);
  await c.completeOAuth((await followLink(mail.link)).deepLink);
  return { email, password, client: c };
}

const failureOf = (promise) =>
  promise.then(
    () => {
      throw new Error("expected a failure");
    },
    (failure) => ({ code: failure.code, message: failure.message }),
  );

beforeAll(async () => {
  service = await startService();
  fixture = createServer((req, res) => {
    if (req.url.endsWith("/relay")) res.writeHead(502, { "x-relay-error": "true", "content-type": "application/json" }).end("{}");
    else if (req.url.endsWith("/plain")) res.writeHead(500, { "content-type": "text/plain" }).end("boom");
    else res.writeHead(403, { "content-type": "application/json" }).end(JSON.stringify({ error: "Interdit ici." }));
  });
  await new Promise((resolve) => fixture.listen(0, "127.0.0.1", resolve));
});
afterAll(async () => {
  await new Promise((resolve) => fixture?.close(resolve));
  await service?.stop();
});
afterEach(() => {
  lang = "fr";
  closeClients();
});

describe("password sign-in", () => {
  test("the demo account signs in and the session is stored under the program's key", async () => {
    const c = await signedIn();
    expect(await c.currentEmail()).toBe(service.info.demo_email);
    const stored = JSON.parse(c.storage.getItem(AUTH_STORAGE_KEY));
    expect(stored).toMatchObject({ access_token: expect.any(String), refresh_token: expect.any(String), expires_at: expect.any(Number) });
    const token = c.requests.find((r) => r.url.pathname === "/auth/v1/token");
    expect(token.url.search).toBe("?grant_type=password");
    expect(token.headers.get("apikey")).toBe(service.info.anon_key);
    expect(token.headers.get("x-supabase-api-version")).toBe("2024-01-01");
  });

  test.each([
    ["fr", "Adresse e-mail ou mot de passe incorrect."],
    ["en", "Wrong email address or password."],
  ])("a wrong password is refused in our words (%s)", async (language, message) => {
    lang = language;
    const c = client();
    expect(await failureOf(c.signIn(service.info.demo_email, "not-the-password"))).toEqual({ code: "auth", message });
    expect(await c.currentEmail()).toBeNull();
  });

  test("a stored value that is not a session is deleted when read", async () => {
    const c = client();
    c.storage.setItem(AUTH_STORAGE_KEY, JSON.stringify({ access_token: "x", refresh_token: "y" }));
    expect(await c.currentEmail()).toBeNull();
    expect(c.storage.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });
});

describe("sign-up and the confirmation link", () => {
  test("an account awaits confirmation; the link signs it in on this computer with its language", async () => {
    lang = "en";
    const email = uniqueEmail("signup");
    const c = client();
    expect(await c.signUp(email, "first-password")).toBe("confirm_email");
    expect(c.storage.getItem(VERIFIER_KEY)).toMatch(/^"[0-9a-f]{112}"$/);
    expect(await failureOf(client().signIn(email, "first-password"))).toEqual({
      code: "auth",
      message: "Confirm your email address first: the link is in your inbox.",
    });

    const [mail] = await outbox(service, email);
    const { page, deepLink } = await followLink(mail.link);
    expect(page.startsWith(`${service.info.site_url}/en/tarn/account-confirmed/`)).toBe(true);
    expect(deepLink).toMatch(/^mervantotarn:\/\/confirmed\?code=/);
    await c.completeOAuth(deepLink);
    expect(await c.currentEmail()).toBe(email);
    expect(c.storage.getItem(VERIFIER_KEY)).toBeNull();
    expect(JSON.parse(c.storage.getItem(AUTH_STORAGE_KEY)).user.user_metadata.locale).toBe("en");
  });

  test("an existing address is refused; a link opened on another computer fails there", async () => {
    expect(await failureOf(client().signUp(service.info.demo_email, "whatever-1234"))).toEqual({
      code: "auth",
      message: "Un compte existe déjà avec cette adresse. Connecte-toi.",
    });
    const email = uniqueEmail("elsewhere");
    await client().signUp(email, "first-password");
    const { deepLink } = await followLink((await outbox(service, email))[0].link);
    const other = client();
    expect((await failureOf(other.completeOAuth(deepLink))).code).toBe("auth");
    expect(await other.currentEmail()).toBeNull();
  });
});

describe("password reset", () => {
  test("link, recovery session, the same password refused, the new one saved", async () => {
    const account = await confirmedAccount("old-password-1");
    const c = client();
    await c.resetPassword(account.email);
    // The verifier is marked as a recovery's (the library writes "/recovery").
    expect(JSON.parse(c.storage.getItem(VERIFIER_KEY))).toMatch(/^[0-9a-f]{112}\/recovery$/);
    const recover = c.requests.find((r) => r.url.pathname === "/auth/v1/recover");
    expect(recover.url.searchParams.get("redirect_to")).toBe(`${service.info.site_url}/tarn/mot-de-passe/`);
    expect(Object.keys(JSON.parse(recover.body))).not.toContain("password");

    const mail = (await outbox(service, account.email)).find((m) => m.kind === "recovery");
    const { deepLink } = await followLink(mail.link);
    expect(deepLink).toMatch(/^mervantotarn:\/\/reset\?code=/);
    await c.completeOAuth(deepLink);
    expect(await c.currentEmail()).toBe(account.email);

    expect(await failureOf(c.updatePassword("old-password-1"))).toEqual({
      code: "auth",
      message: "Choisis un mot de passe différent de l'ancien.",
    });
    await c.updatePassword("new-password-2");
    expect((await failureOf(client().signIn(account.email, "old-password-1"))).code).toBe("auth");
    await client().signIn(account.email, "new-password-2");
  });

  test("a Google start after the reset request replaces the proof key: the reset link fails", async () => {
    const account = await confirmedAccount("old-password-1");
    const c = client();
    await c.resetPassword(account.email);
    await c.googleSignInUrl();
    const googleVerifier = c.storage.getItem(VERIFIER_KEY);
    const mail = (await outbox(service, account.email)).find((m) => m.kind === "recovery");
    expect((await failureOf(c.completeOAuth((await followLink(mail.link)).deepLink))).code).toBe("auth");
    // The failed exchange keeps the verifier of the sign-in still in progress.
    expect(c.storage.getItem(VERIFIER_KEY)).toBe(googleVerifier);
  });

  test("without a session the password cannot change", async () => {
    expect((await failureOf(client().updatePassword("new-password-3"))).code).toBe("auth");
  });
});

describe("Google sign-in", () => {
  test("the address: parameters in order, the return page of the language, the S256 challenge", async () => {
    lang = "en";
    const c = client();
    const address = new URL(await c.googleSignInUrl());
    expect(address.origin + address.pathname).toBe(`${service.url}/auth/v1/authorize`);
    expect([...address.searchParams.keys()]).toEqual([
      "provider", "redirect_to", "code_challenge", "code_challenge_method", "prompt", "skip_http_redirect",
    ]);
    expect(address.searchParams.get("provider")).toBe("google");
    expect(address.searchParams.get("redirect_to")).toBe(`${service.info.site_url}/en/tarn/sign-in/`);
    expect(address.searchParams.get("code_challenge_method")).toBe("s256");
    expect(address.searchParams.get("prompt")).toBe("select_account");
    expect(address.searchParams.get("skip_http_redirect")).toBe("true");
    const verifier = JSON.parse(c.storage.getItem(VERIFIER_KEY));
    expect(address.searchParams.get("code_challenge")).toBe(createHash("sha256").update(verifier).digest("base64url"));
    expect(c.requests).toEqual([]);
  });

  test("the return with a code signs in; the return with error_description is refused", async () => {
    const c = client();
    const page = await chooseGoogleAccount(service, await c.googleSignInUrl(), { email: service.info.demo_email });
    expect(page.startsWith(`${service.info.site_url}/tarn/connexion/`)).toBe(true);
    const link = await deepLinkOf(page);
    expect(link).toMatch(/^mervantotarn:\/\/auth\?code=/);
    await c.completeOAuth(link);
    expect(await c.currentEmail()).toBe(service.info.demo_email);

    const refusing = client();
    const refusal = await deepLinkOf(await chooseGoogleAccount(service, await refusing.googleSignInUrl(), { choice: "refuse" }));
    expect(await failureOf(refusing.completeOAuth(refusal))).toEqual({
      code: "auth",
      message: "Connexion Google refusée : The user cancelled the Google sign-in",
    });
  });

  test.each([
    ["error in the fragment", "mervantotarn://auth#error=access_denied&error_description=Refus%20net", "Connexion Google refusée : Refus net"],
    ["error without description", "mervantotarn://auth?error=server_error", "Connexion Google refusée : server_error"],
    ["no code", "mervantotarn://auth?state=1", "Retour de connexion incomplet. Réessaie."],
    ["nothing at all", "mervantotarn://auth", "Retour de connexion incomplet. Réessaie."],
  ])("a return link with %s fails before any request", async (_, link, message) => {
    const c = client();
    expect(await failureOf(c.completeOAuth(link))).toEqual({ code: "auth", message });
    expect(c.requests).toEqual([]);
  });
});

describe("call", () => {
  const elsewhere = (url) => client({ url, anonKey: service.info.anon_key });
  async function closedPort() {
    const server = createServer();
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const { port } = server.address();
    await new Promise((resolve) => server.close(resolve));
    return `http://127.0.0.1:${port}`;
  }

  test.each([
    ["no session", () => client(), "tarn-account", { action: "journal" }, { code: "auth", message: "Connexion requise." }],
    ["a code of the service", signedIn, "tarn-install", { product_id: "nope", channel: "stable", action: "install", platform: "windows" },
      { code: "unknown_product", message: "Plugin inconnu." }],
    ["an unknown action", signedIn, "tarn-account", { action: "dance" }, { code: "unknown_action", message: "Action inconnue." }],
    ["no reply", async () => elsewhere(await closedPort()), "tarn-catalog", {},
      { code: "network", message: "Pas de connexion au serveur. Vérifie ta connexion internet." }],
    ["a relay failure", () => elsewhere(`http://127.0.0.1:${fixture.address().port}`), "relay", {},
      { code: "network", message: "Pas de connexion au serveur. Vérifie ta connexion internet." }],
    ["a reply that is not JSON", () => elsewhere(`http://127.0.0.1:${fixture.address().port}`), "plain", {},
      { code: "refused", message: "Le serveur a refusé la demande." }],
    ["a reply without code", () => elsewhere(`http://127.0.0.1:${fixture.address().port}`), "nocode", {},
      { code: "refused", message: "Interdit ici." }],
  ])("%s", async (_, make, name, body, expected) => {
    const c = await make();
    expect(await failureOf(c.call(name, body))).toEqual(expected);
  });

  test("the fallback texts follow the language of the moment", async () => {
    lang = "en";
    const c = client({ url: `http://127.0.0.1:${fixture.address().port}` });
    expect(await failureOf(c.call("plain", {}))).toEqual({ code: "refused", message: "The server refused the request." });
  });
});

describe("catalogue and requests", () => {
  test("the catalogue: the function, then the three tables with their columns, filter, order and limit", async () => {
    const c = await signedIn();
    c.requests.length = 0;
    const catalogue = await c.catalog();
    expect(catalogue.user.email).toBe(service.info.demo_email);
    expect(catalogue.products.length).toBeGreaterThan(0);
    for (const list of ["showcase", "news", "banners"]) expect(catalogue[list].length).toBeGreaterThan(0);
    expect(catalogue.showcase[0]).not.toHaveProperty("listed");

    const [fn, ...reads] = c.requests;
    expect(fn.url.pathname).toBe("/functions/v1/tarn-catalog");
    expect(fn.body).toBe('{"platform":"windows","apps":true}');
    expect(reads.map((r) => [r.method, r.url.pathname, Object.fromEntries(r.url.searchParams), r.headers.get("accept-profile")])).toEqual([
      ["GET", "/rest/v1/tarn_showcase", { select: "id,category,name,tagline,tagline_en,accent,accent_deep,about,link", listed: "eq.true", order: "sort_order.asc" }, "public"],
      ["GET", "/rest/v1/tarn_news", { select: "id,product,published_at,fr,en,image,image_large", listed: "eq.true", order: "published_at.desc", limit: "60" }, "public"],
      ["GET", "/rest/v1/tarn_banners", { select: "id,section,product,fr,en,image,url,style,home", listed: "eq.true", order: "sort_order.asc" }, "public"],
    ]);
    const bearer = JSON.parse(c.storage.getItem(AUTH_STORAGE_KEY)).access_token;
    expect(reads.every((r) => r.headers.get("authorization") === `Bearer ${bearer}`)).toBe(true);
  });

  test("a table the service cannot read leaves its list empty and the rest loads", async () => {
    const sql = (statement) => execFileSync("psql", [service.info.db_url, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", statement]);
    sql("ALTER TABLE public.tarn_news RENAME TO tarn_news_away");
    try {
      const catalogue = await (await signedIn()).catalog();
      expect(catalogue.news).toEqual([]);
      expect(catalogue.showcase.length).toBeGreaterThan(0);
      expect(catalogue.banners.length).toBeGreaterThan(0);
      expect(catalogue.products.length).toBeGreaterThan(0);
    } finally {
      sql("ALTER TABLE public.tarn_news_away RENAME TO tarn_news");
    }
  });

  test("a refused catalogue function fails the whole load", async () => {
    expect((await failureOf(client().catalog())).code).toBe("auth");
  });

  test("install, uninstall report, preference and journal send their bodies in order", async () => {
    const c = await signedIn({ email: "beta@mervanto.test", password: "tarn-beta-2026" });
    const bodyOf = () => c.requests.filter((r) => r.url.pathname.startsWith("/functions/")).at(-1).body;

    const descriptor = await c.install("keld-mora", "stable", "install");
    expect(bodyOf()).toBe('{"product_id":"keld-mora","channel":"stable","action":"install","platform":"windows"}');
    expect(descriptor).toMatchObject({ product_id: "keld-mora", version: "1.3.2", sha256: expect.stringMatching(/^[0-9a-f]{64}$/) });
    expect((await fetch(descriptor.url)).status).toBe(200);

    expect(await c.installed("keld-mora", "1.3.2", "stable", "install")).toBeUndefined();
    expect(bodyOf()).toBe('{"action":"installed","product_id":"keld-mora","version":"1.3.2","channel":"stable","kind":"install"}');

    expect(await c.uninstalled("keld-mora", "1.3.2", "stable")).toBeUndefined();
    expect(bodyOf()).toBe('{"action":"uninstalled","product_id":"keld-mora","version":"1.3.2","channel":"stable"}');

    expect(await c.setPrefs({ news_opt_in: false })).toBeUndefined();
    expect(bodyOf()).toBe('{"action":"set_prefs","news_opt_in":false}');
    expect((await c.catalog()).user.news_opt_in).toBe(false);
    await c.setPrefs({ news_opt_in: true });

    const journal = await c.journal();
    expect(bodyOf()).toBe('{"action":"journal"}');
    expect(journal.slice(0, 2)).toEqual([
      expect.objectContaining({ product_id: "keld-mora", version: "1.3.2", action: "uninstall" }),
      expect.objectContaining({ product_id: "keld-mora", version: "1.3.2", action: "install" }),
    ]);
  });

  test("the computer's name goes with installs and uninstall reports, whatever its characters", async () => {
    const c = await signedIn({ email: "maker@mervanto.test", password: "tarn-maker-2026" });
    const name = "Studio d'Ana — 東京 %20";
    c.setMachine(name);
    await c.install("quentor", "stable", "install");
    await c.installed("quentor", "1.3.0", "stable", "install");
    await c.uninstalled("quentor", "1.3.0", "stable");
    c.setMachine("");
    await c.install("quentor", "stable", "reinstall");
    await c.installed("quentor", "1.3.0", "stable", "reinstall");
    const journal = await c.journal();
    expect(journal.slice(0, 3).map((e) => [e.action, e.machine])).toEqual([
      ["reinstall", undefined],
      ["uninstall", name],
      ["install", name],
    ]);
  });

  test("a journal that fails is an empty list", async () => {
    expect(await client().journal()).toEqual([]);
  });
});

describe("language in the account and sign-out", () => {
  test("syncLocale writes the language once, and nothing when the account holds it", async () => {
    const c = await signedIn();
    const userChanges = () => c.requests.filter((r) => r.method === "PUT" && r.url.pathname === "/auth/v1/user");
    const before = JSON.parse(c.storage.getItem(AUTH_STORAGE_KEY)).user.user_metadata.locale;
    const other = before === "en" ? "fr" : "en";
    await c.syncLocale(other);
    await c.syncLocale(other);
    expect(userChanges().map((r) => JSON.parse(r.body).data)).toEqual([{ locale: other }]);
    await c.syncLocale(before ?? "fr");
    expect(userChanges()).toHaveLength(2);
    expect(await client().syncLocale("en")).toBeUndefined();
  });

  test("sign-out ends the session everywhere and raises the signed-out event", async () => {
    const c = await signedIn();
    const token = JSON.parse(c.storage.getItem(AUTH_STORAGE_KEY)).access_token;
    let ended = 0;
    c.onSignedOut(() => ended++);
    await c.signOut();
    const logout = c.requests.find((r) => r.url.pathname === "/auth/v1/logout");
    expect(logout.url.search).toBe("?scope=global");
    expect(logout.headers.get("authorization")).toBe(`Bearer ${token}`);
    expect(c.storage.getItem(AUTH_STORAGE_KEY)).toBeNull();
    expect(await c.currentEmail()).toBeNull();
    await expect.poll(() => ended).toBe(1);
  });

  test("sign-out without the service keeps the stored session for the next start", async () => {
    const c = await signedIn();
    const offline = client({ url: "http://127.0.0.1:9", storage: c.storage });
    let ended = 0;
    offline.onSignedOut(() => ended++);
    await offline.signOut();
    expect(c.storage.getItem(AUTH_STORAGE_KEY)).not.toBeNull();
    expect(await c.currentEmail()).toBe(service.info.demo_email);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(ended).toBe(0);
  });
});
