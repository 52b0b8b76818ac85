// @vitest-environment node
// The whole sign-in journey in headless chromium: the built document talks to
// the local service, deep links reach it through the simulated host.
// Screenshots of the sign-in screen in both languages and both themes.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { artifactsDir, servicePage } from "./server.js";
import { followLink, outbox, uniqueEmail } from "../service/devservice.js";

let service;
let doc;
let page;
let started;

beforeAll(async () => {
  await mkdir(artifactsDir, { recursive: true });
  started = await servicePage();
  ({ service, doc, page } = started);
});

afterAll(async () => {
  await started?.close();
});

const shot = (name) => page.screenshot({ path: path.join(artifactsDir, name) });
const message = () => page.$eval("#formMsg", (el) => ({ text: el.textContent, className: el.className, hidden: el.hidden }));
const deliver = (link) => page.evaluate((url) => window.__tarn.host.deepLinkCallback(url), link);
const seaPicture = () => page.$eval("#sea", (canvas) => canvas.toDataURL());

async function signedOutStart() {
  await page.goto(doc.origin);
  await page.evaluate(() => localStorage.clear());
  await page.goto(doc.origin);
  await page.waitForSelector("#loginForm");
}

describe("sign-in in chromium against the local service", () => {
  test("the screen in both languages and both themes, with a moving sea", async () => {
    await page.emulateMedia({ colorScheme: "dark" });
    await signedOutStart();
    expect(await page.getAttribute("html", "lang")).toBe("fr");
    expect(await page.getAttribute("html", "data-theme")).toBe("dark");
    expect(await page.textContent("#loginForm h1")).toBe("Connexion");
    expect(await page.evaluate(() => document.activeElement.id)).toBe("email");
    const canvas = await page.$eval("#sea", (el) => [el.width, el.clientWidth, el.clientHeight]);
    expect(canvas[0]).toBe(canvas[1]);
    expect(canvas[2]).toBeGreaterThan(300);
    const first = await seaPicture();
    await page.waitForTimeout(300);
    expect(await seaPicture()).not.toBe(first);
    await shot("signin-fr-dark.png");

    await page.click('[data-lang="en"]');
    expect(await page.textContent("#loginForm h1")).toBe("Sign in");
    await shot("signin-en-dark.png");

    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    await shot("signin-en-light.png");
    await page.click('[data-lang="fr"]');
    await shot("signin-fr-light.png");
    await page.emulateMedia({ colorScheme: "dark" });
  });

  test("with reduced motion the sea is drawn once and stays still", async () => {
    await page.emulateMedia({ reducedMotion: "reduce" });
    await signedOutStart();
    await page.waitForTimeout(100);
    const first = await seaPicture();
    expect(first.length).toBeGreaterThan(5000); // something was drawn
    await page.waitForTimeout(300);
    expect(await seaPicture()).toBe(first);
    await page.emulateMedia({ reducedMotion: "no-preference" });
  });

  test("a narrow window shows only the form", async () => {
    await page.setViewportSize({ width: 800, height: 700 });
    expect(await page.$eval(".login-art", (el) => getComputedStyle(el).display)).toBe("none");
    await shot("signin-narrow.png");
    await page.setViewportSize({ width: 1180, height: 760 });
  });

  test("rules in place, a wrong password, then the account created and confirmed by its link", async () => {
    await signedOutStart();
    await page.fill("#email", "ana@example");
    await page.fill("#password", "long-enough-1");
    await page.click("#loginSubmit");
    expect(await message()).toEqual({ text: "Entre une adresse e-mail valide.", className: "form-msg error", hidden: false });

    await page.fill("#email", service.info.demo_email);
    await page.fill("#password", "not-the-password");
    await page.click("#loginSubmit");
    await page.waitForFunction(() => document.querySelector("#formMsg").textContent.startsWith("Adresse e-mail ou mot"));
    expect(await page.inputValue("#password")).toBe("not-the-password");

    const email = uniqueEmail("browser");
    await page.click('[data-mode="signup"]');
    expect(await page.inputValue("#email")).toBe(service.info.demo_email);
    await page.fill("#email", email);
    await page.fill("#password", "first-password");
    await page.click("#loginSubmit");
    await page.waitForFunction(() => document.querySelector("#formMsg.info"));
    expect((await message()).text).toContain(email);
    await shot("signin-created.png");

    const { deepLink } = await followLink((await outbox(service, email))[0].link);
    await deliver(deepLink);
    await page.waitForSelector(".app");
    expect(await page.textContent("#toast")).toBe("Adresse confirmée, bienvenue !");
  });

  test("Google: the system browser shows the service's page, its return signs in", async () => {
    await signedOutStart();
    const [popup] = await Promise.all([page.waitForEvent("popup"), page.click("#googleBtn")]);
    expect((await message()).text).toBe("Termine la connexion dans ton navigateur : l'app reprend toute seule.");
    await popup.waitForSelector("button.account");
    await popup.click("button.account");
    await popup.waitForSelector("#open");
    const link = (await popup.getAttribute("#open", "href")).replaceAll("&amp;", "&");
    expect(link).toMatch(/^mervantotarn:\/\/auth\?code=/);
    await popup.close();
    await deliver(link);
    await page.waitForSelector(".app");
    expect(await page.evaluate(() => window.__tarn.state.catalog.user.email)).toBe(service.info.demo_email);
  });

  test("forgotten password: link, new-password screen, saved, and the program opens", async () => {
    const email = uniqueEmail("reset");
    // The account exists and is confirmed.
    await signedOutStart();
    await page.click('[data-mode="signup"]');
    await page.fill("#email", email);
    await page.fill("#password", "old-password-1");
    await page.click("#loginSubmit");
    await page.waitForFunction(() => document.querySelector("#formMsg.info"));
    await followLink((await outbox(service, email))[0].link);

    await page.click('[data-mode="reset"]');
    expect(await page.$("#password")).toBeNull();
    expect(await page.$("#googleBtn")).toBeNull();
    await page.click("#loginSubmit");
    await page.waitForFunction(() => document.querySelector("#formMsg.info"));
    expect(await page.textContent("#loginForm h1")).toBe("Connexion");

    const mail = (await outbox(service, email)).find((m) => m.kind === "recovery");
    await deliver((await followLink(mail.link)).deepLink);
    await page.waitForSelector("#newPasswordForm");
    expect(await page.textContent(".login-lead")).toContain(email);
    await page.fill("#newPassword", "old-password-1");
    await page.click("#newPasswordSubmit");
    await page.waitForFunction(() => document.querySelector("#formMsg").textContent === "Choisis un mot de passe différent de l'ancien.");
    await shot("signin-new-password.png");
    await page.fill("#newPassword", "new-password-2");
    await page.click("#newPasswordSubmit");
    await page.waitForSelector(".app");
    expect(await page.textContent("#toast")).toBe("Mot de passe changé");
  });

  test("nothing went wrong in the page", () => {
    expect(started.problems).toEqual([]);
  });
});
