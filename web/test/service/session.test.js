// Keeping the session with access tokens that live three seconds: refresh on
// read and at start, the refresh timer, and a refused refresh ending the session.
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { AUTH_STORAGE_KEY } from "../../app/service/client.js";
import { memoryStorage, startService } from "./devservice.js";
import { closeClients, recordingClient, startProgram, until } from "./program.js";

const LIFETIME_S = 3;
let service;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const storedSession = (storage) => JSON.parse(storage.getItem(AUTH_STORAGE_KEY));
const refreshes = (requests) =>
  requests.filter((r) => r.url.pathname === "/auth/v1/token" && r.url.search === "?grant_type=refresh_token");

// A signed-in computer whose access token has run out.
async function expiredSession() {
  const client = recordingClient(service);
  await client.signIn(service.info.demo_email, service.info.demo_password);
  await sleep(LIFETIME_S * 1000 + 600);
  return client.storage;
}

// Another computer holding a copy of the same session uses its refresh token
// first, so the service refuses it to the original one.
async function spendRefreshToken(storage) {
  const copy = memoryStorage();
  copy.setItem(AUTH_STORAGE_KEY, storage.getItem(AUTH_STORAGE_KEY));
  expect(await recordingClient(service, { storage: copy }).currentEmail()).toBe(service.info.demo_email);
}

beforeAll(async () => {
  service = await startService(["--token-expiry", String(LIFETIME_S)]);
});
afterAll(async () => {
  await service?.stop();
});
afterEach(() => {
  closeClients();
});

describe("session keeping", () => {
  test("an expired session is refreshed when read, and requests carry the new token", async () => {
    const storage = await expiredSession();
    const before = storedSession(storage);
    const client = recordingClient(service, { storage });
    const journal = await client.call("tarn-account", { action: "journal" });
    expect(Array.isArray(journal.entries)).toBe(true);
    expect(refreshes(client.requests)).toHaveLength(1);
    const after = storedSession(storage);
    expect(after.access_token).not.toBe(before.access_token);
    expect(after.refresh_token).not.toBe(before.refresh_token);
    const call = client.requests.find((r) => r.url.pathname === "/functions/v1/tarn-account");
    expect(call.headers.get("authorization")).toBe(`Bearer ${after.access_token}`);
  });

  test("the timer refreshes a session close to its end without any request of the screens", async () => {
    const storage = memoryStorage();
    const first = recordingClient(service, { storage });
    await first.signIn(service.info.demo_email, service.info.demo_password);
    const token = storedSession(storage).refresh_token;
    const ticking = recordingClient(service, { storage, autoRefresh: true });
    await until(() => expect(storedSession(storage).refresh_token).not.toBe(token));
    // Start-up and the first tick both find the three-second token near its end.
    expect(ticking.requests.length).toBeGreaterThan(0);
    expect(ticking.requests).toEqual(refreshes(ticking.requests));
  });

  test("the program started with an expired session refreshes it and enters", async () => {
    const storage = await expiredSession();
    const before = storedSession(storage).access_token;
    const program = await startProgram(service, { storage });
    await until(() => expect(program.$(".app")).not.toBeNull());
    expect(storedSession(storage).access_token).not.toBe(before);
  });

  test("a refresh refused at start shows the sign-in screen without message", async () => {
    const storage = await expiredSession();
    await spendRefreshToken(storage);
    const program = await startProgram(service, { storage });
    expect(program.$("#loginForm")).not.toBeNull();
    expect(program.$("#formMsg").hidden).toBe(true);
    expect(storage.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });

  test("without the service an expired session shows the sign-in screen and stays for the next start", async () => {
    const storage = await expiredSession();
    const stored = storage.getItem(AUTH_STORAGE_KEY);
    // The refresh is tried again for up to 30 seconds before giving up.
    const offline = await startProgram({ ...service, settings: { ...service.settings, url: "http://127.0.0.1:9" } }, { storage });
    expect(offline.$("#loginForm")).not.toBeNull();
    expect(storage.getItem(AUTH_STORAGE_KEY)).toBe(stored);

    const online = await startProgram(service, { storage });
    await until(() => expect(online.$(".app")).not.toBeNull());
  }, 60000);

  test("a refresh refused while inside ends the session: the sign-in screen says so", async () => {
    const storage = memoryStorage();
    const program = await startProgram(service, { storage, lang: "en" });
    program.type("#email", service.info.demo_email);
    program.type("#password", service.info.demo_password);
    program.click("#loginSubmit");
    await until(() => expect(program.$(".app")).not.toBeNull());

    await sleep(LIFETIME_S * 1000 + 600);
    await spendRefreshToken(storage);
    // Coming back to the window reloads the catalogue, which needs the session.
    program.win.dispatchEvent(new program.win.Event("focus"));
    await until(() => expect(program.$("#loginForm")).not.toBeNull());
    expect(program.message()).toEqual({
      text: "Your session has ended: please sign in again.",
      className: "form-msg error",
      hidden: false,
    });
    expect(program.ctx.state.catalog).toBeNull();
    expect(storage.getItem(AUTH_STORAGE_KEY)).toBeNull();
  });
});
