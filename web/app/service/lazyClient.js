// The service client as the document starts it. The official client library is
// most of the script and the first screen needs none of it, so it is loaded
// right after the first frame is drawn (or at its first use, if that comes
// sooner); every operation waits for it.
//
// Two things are answered without the library, so that nothing at start-up
// pulls it in before the first frame: whether a session is stored at all (the
// boot draws the sign-in screen at once when none is), and the signed-out
// listener, handed to the real client when it arrives.
import { AUTH_STORAGE_KEY } from "./config.js";
import { afterFirstFrame } from "../base/frames.js";

export function lazyServiceClient(
  win,
  load = () => import("./client.js").then((m) => m.createServiceClient()),
  storage = win.localStorage,
) {
  let language = null;
  let loading = null;
  let loaded = null;
  const waiting = [];
  const client = () =>
    (loading ??= load().then((real) => {
      loaded = real;
      if (language) real.useLanguage(language);
      for (const handOver of waiting.splice(0)) handOver(real);
      return real;
    }));
  afterFirstFrame(win, client);

  const local = {
    // Handed to the real client when it arrives; asking needs no library.
    useLanguage(read) {
      language = read;
      if (loaded) loaded.useLanguage(read);
    },
    // A stored session may still turn out expired; none stored means signed out.
    hasStoredSession() {
      try {
        return Boolean(storage?.getItem(AUTH_STORAGE_KEY));
      } catch {
        return true; // unreadable: let the library decide
      }
    },
    onSignedOut(callback) {
      if (loaded) loaded.onSignedOut(callback);
      else waiting.push((real) => real.onSignedOut(callback));
    },
  };

  return new Proxy(local, {
    get(_, name) {
      if (Object.hasOwn(local, name)) return local[name];
      // Not a promise itself: only its operations are.
      if (name === "then" || typeof name !== "string") return undefined;
      return (...args) => client().then((real) => real[name](...args));
    },
  });
}
