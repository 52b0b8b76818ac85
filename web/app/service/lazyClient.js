// The service client as the document starts it. The official client library is
// most of the script and the first screen needs none of it, so it is loaded
// right after the first frame is drawn (or at its first use, if that comes
// sooner); every operation waits for it.
export function lazyServiceClient(win, load = () => import("./client.js").then((m) => m.createServiceClient())) {
  let loading = null;
  const client = () => (loading ??= load());
  win.requestAnimationFrame(() => win.setTimeout(client, 0));
  return new Proxy(
    {},
    {
      get(_, name) {
        // Not a promise itself: only its operations are.
        if (name === "then" || typeof name !== "string") return undefined;
        return (...args) => client().then((real) => real[name](...args));
      },
    },
  );
}
