// The parts of the official client library that the program uses: the session
// (auth), the tables and the functions, joined the way the library's own
// `createClient` joins them. Its realtime and file-storage clients are left
// out: the program uses neither, and they were close to half of the script the
// document loads after its first frame.
import { AuthClient } from "@supabase/auth-js";
import { PostgrestClient } from "@supabase/postgrest-js";
import { FunctionsClient } from "@supabase/functions-js";

export { FunctionsHttpError } from "@supabase/functions-js";

export function createLibraryClient(url, anonKey, { auth = {}, fetch: customFetch } = {}) {
  const base = new URL(url.endsWith("/") ? url : `${url}/`);
  const send = customFetch ?? ((...args) => fetch(...args));
  const session = new AuthClient({
    ...auth,
    url: new URL("auth/v1", base).href,
    headers: { Authorization: `Bearer ${anonKey}`, apikey: anonKey },
    fetch: customFetch,
  });
  // Tables and functions are asked with the signed-in user's token, or with
  // the public key when no one is signed in.
  const withToken = async (input, init) => {
    const { data } = await session.getSession();
    const headers = new Headers(init?.headers);
    if (!headers.has("apikey")) headers.set("apikey", anonKey);
    if (!headers.has("Authorization")) headers.set("Authorization", `Bearer ${data.session?.access_token ?? anonKey}`);
    return send(input, { ...init, headers });
  };
  const rest = new PostgrestClient(new URL("rest/v1", base).href, { schema: "public", fetch: withToken });
  return {
    auth: session,
    from: (relation) => rest.from(relation),
    functions: new FunctionsClient(new URL("functions/v1", base).href, { customFetch: withToken }),
  };
}
