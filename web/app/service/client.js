// ServiceClient: the one object that talks to the hosted service. The official
// client library keeps the session (storage, proof keys, refresh, sign-out);
// this module adds the program's error wording, return pages, the function
// wrapper and the catalogue and account requests.
import { createLibraryClient, FunctionsHttpError } from "./library.js";
import { AppError } from "../model/appError.js";
import { pageFailure, translate } from "../i18n/index.js";
import { platformFrom } from "../base/platform.js";
import { AUTH_STORAGE_KEY, SERVICE_ANON_KEY, SERVICE_URL, SITE_URL, VERIFIER_KEY } from "./config.js";
import { authFailure } from "./authMessages.js";
import { returnPage } from "./returnPages.js";
import { linkParams } from "./links.js";

export { AUTH_STORAGE_KEY, VERIFIER_KEY };

const SHOWCASE_COLUMNS = "id,category,name,tagline,tagline_en,accent,accent_deep,about,link";
const NEWS_COLUMNS = "id,product,published_at,fr,en,image,image_large";
const BANNER_COLUMNS = "id,section,product,fr,en,image,url,style,home";
const NEWS_LIMIT = 60;

// A failed function call as the caller sees it: the service's own text and
// code with its form in each language (`text`, beside `error`), or ours when it
// named none; no reply at all is "network".
async function callFailure(error, lang) {
  if (!(error instanceof FunctionsHttpError)) return pageFailure("err.network", undefined, "network", lang);
  let reply = null;
  try {
    reply = await error.context.json();
  } catch {
    // a body that is not JSON names nothing
  }
  const code = typeof reply?.code === "string" && reply.code ? reply.code : "refused";
  if (typeof reply?.error !== "string" || !reply.error) return pageFailure("err.refused", undefined, code, lang);
  return new AppError(reply.error, code, reply.text);
}

// Settings default to the ones built into the document; tests hand in their
// own service, storage (one per simulated computer) and fetch.
export function createServiceClient({
  url = SERVICE_URL,
  anonKey = SERVICE_ANON_KEY,
  siteUrl = SITE_URL,
  storage = globalThis.localStorage,
  userAgent = globalThis.navigator?.userAgent,
  fetch = undefined,
  autoRefresh = true,
} = {}) {
  const supabase = createLibraryClient(url, anonKey, {
    auth: {
      storage,
      storageKey: AUTH_STORAGE_KEY,
      flowType: "pkce",
      persistSession: true,
      autoRefreshToken: autoRefresh,
      // The document's address never carries a session: returns come through deep links.
      detectSessionInUrl: false,
    },
    fetch,
  });
  const auth = supabase.auth;
  const platform = platformFrom(userAgent);
  // The language the user reads, of the state that owns it (`useLanguage`):
  // the client's messages and the return pages it names are in it.
  let language = () => "fr";
  const t = (key, params) => translate(language(), key, params);
  const fail = (error) => authFailure(error, language());
  const page = (kind) => returnPage(kind, language(), siteUrl);

  // The computer's name goes with the requests the journal records; percent-
  // encoded, since a header value cannot carry every character of a name.
  let machine = "";
  const journalled = () => (machine ? { "X-Tarn-Machine": encodeURIComponent(machine) } : {});

  async function call(name, body, headers = {}) {
    let result;
    try {
      result = await supabase.functions.invoke(name, { body, headers });
    } catch (error) {
      throw await callFailure(error, language());
    }
    if (result.error) throw await callFailure(result.error, language());
    return result.data;
  }

  // One public table; any failure leaves the list empty.
  async function table(name, columns, order, ascending, limit = 0) {
    try {
      let query = supabase.from(name).select(columns).eq("listed", true).order(order, { ascending });
      if (limit) query = query.limit(limit);
      const { data, error } = await query;
      return !error && Array.isArray(data) ? data : [];
    } catch {
      return [];
    }
  }

  async function session() {
    const { data, error } = await auth.getSession();
    if (error) throw fail(error);
    return data.session;
  }

  const client = {
    call,

    // `read`: a function that gives the language the user reads now.
    useLanguage(read) {
      language = read;
    },

    async currentEmail() {
      return (await session())?.user?.email ?? null;
    },

    async signIn(email, password) {
      const { error } = await auth.signInWithPassword({ email, password });
      if (error) throw fail(error);
    },

    async signUp(email, password) {
      const { data, error } = await auth.signUp({
        email,
        password,
        options: { emailRedirectTo: page("confirmed"), data: { locale: language() } },
      });
      if (error) throw fail(error);
      return data?.session ? "signed_in" : "confirm_email";
    },

    async resetPassword(email) {
      const { error } = await auth.resetPasswordForEmail(email, { redirectTo: page("reset") });
      if (error) throw fail(error);
    },

    async updatePassword(password) {
      const { error } = await auth.updateUser({ password });
      if (error) throw fail(error);
    },

    async googleSignInUrl() {
      let address = null;
      try {
        const { data, error } = await auth.signInWithOAuth({
          provider: "google",
          options: { redirectTo: page("google"), queryParams: { prompt: "select_account" }, skipBrowserRedirect: true },
        });
        // The library no longer adds the flag itself; the address keeps it last.
        if (!error && data?.url) address = /[?&]skip_http_redirect=/.test(data.url) ? data.url : `${data.url}&skip_http_redirect=true`;
      } catch {
        address = null;
      }
      if (!address) throw pageFailure("err.googleUnavailable", undefined, "auth", language());
      return address;
    },

    async completeOAuth(link) {
      const params = linkParams(link);
      const refusal = params.get("error_description") ?? params.get("error");
      if (refusal !== null) throw pageFailure("err.googleRefused", { err: refusal }, "auth", language());
      const code = params.get("code");
      if (!code) throw pageFailure("err.incomplete", undefined, "auth", language());
      // The library forgets the verifier even when the exchange fails; keep it,
      // so that a link that failed for lack of network can be opened again.
      const verifier = storage.getItem(VERIFIER_KEY);
      const { error } = await auth.exchangeCodeForSession(code);
      if (error) {
        if (verifier !== null && storage.getItem(VERIFIER_KEY) === null) storage.setItem(VERIFIER_KEY, verifier);
        throw fail(error);
      }
    },

    async syncLocale(lang) {
      const current = await session();
      if (!current || current.user?.user_metadata?.locale === lang) return;
      const { error } = await auth.updateUser({ data: { locale: lang } });
      if (error) throw fail(error);
    },

    // A refusal with 401, 403 or 404 counts as done; an unreachable service
    // keeps the stored session, so the next start resumes it.
    async signOut() {
      await auth.signOut({ scope: "global" });
    },

    onSignedOut(callback) {
      // Delivered after the library has released its session lock, so the
      // callback may use the client again.
      auth.onAuthStateChange((event) => {
        if (event === "SIGNED_OUT") setTimeout(callback, 0);
      });
    },

    async catalog() {
      const catalogue = await call("tarn-catalog", { platform, apps: true });
      if (catalogue === null || typeof catalogue !== "object" || Array.isArray(catalogue)) {
        throw pageFailure("err.refused", undefined, "refused", language());
      }
      catalogue.showcase = await table("tarn_showcase", SHOWCASE_COLUMNS, "sort_order", true);
      catalogue.news = await table("tarn_news", NEWS_COLUMNS, "published_at", false, NEWS_LIMIT);
      catalogue.banners = await table("tarn_banners", BANNER_COLUMNS, "sort_order", true);
      return catalogue;
    },

    setMachine(name) {
      machine = String(name ?? "");
    },

    install(productId, channel, action) {
      return call("tarn-install", { product_id: productId, channel, action, platform }, journalled());
    },

    // The program placed this release: the one moment an install enters the journal.
    async installed(productId, version, channel, kind) {
      await call("tarn-account", { action: "installed", product_id: productId, version, channel, kind }, journalled());
    },

    async uninstalled(productId, version, channel) {
      await call("tarn-account", { action: "uninstalled", product_id: productId, version, channel }, journalled());
    },

    // `preference` holds one key: beta_opt_in or news_opt_in.
    async setPrefs(preference) {
      await call("tarn-account", { action: "set_prefs", ...preference });
    },

    async journal() {
      try {
        const reply = await call("tarn-account", { action: "journal" });
        return Array.isArray(reply?.entries) ? reply.entries : [];
      } catch {
        return [];
      }
    },

    // Stops the refresh timer (tests end their clients this way).
    close() {
      auth.stopAutoRefresh().catch(() => {});
    },
  };
  return client;
}
