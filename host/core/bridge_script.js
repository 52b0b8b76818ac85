// The command bridge, injected into the program's own page before any of its scripts.
// The page sees one frozen object, window.tarnHost; the host answers through
// window.__tarnHostReceive, which the page cannot replace.
(() => {
  "use strict";
  if (!location.href.startsWith(__TARN_ORIGIN__) || window.tarnHost) return;

  // The system web view's message channel, as a function from one request text to
  // the promise of its answer text. WebKitGTK answers each message itself; WebView2
  // has one message stream each way, so a request carries a number, "7:{…}", and its
  // answer comes back as "7:" followed by the envelope.
  const channel = (() => {
    const webkit = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarn;
    if (webkit) return (text) => webkit.postMessage(text);
    const webview = window.chrome && window.chrome.webview;
    if (!webview) return null;
    const pending = new Map(); // request number → resolve
    let nextRequest = 1;
    webview.addEventListener("message", (e) => {
      if (typeof e.data !== "string") return;
      const colon = e.data.indexOf(":");
      const id = Number(e.data.slice(0, colon));
      const resolve = pending.get(id);
      if (colon < 1 || !resolve) return;
      pending.delete(id);
      resolve(e.data.slice(colon + 1));
    });
    return (text) =>
      new Promise((resolve) => {
        const id = nextRequest++;
        pending.set(id, resolve);
        webview.postMessage(id + ":" + text);
      });
  })();
  if (!channel) return;
  const listeners = new Map(); // event name → Map(listener id → handler)
  let nextListener = 1;

  // A refusal: an Error whose message is the host's text, with `text` the same
  // failure in each language of the page, {fr, en}, when the host sends it.
  const failure = (envelope) => {
    const error = new Error(String(envelope.error));
    const text = envelope.text;
    if (text && typeof text.fr === "string" && typeof text.en === "string") error.text = { fr: text.fr, en: text.en };
    return error;
  };

  // Every request is answered once, with a JSON envelope: {"ok": value} or
  // {"error": text, "text": {"fr": …, "en": …}}.
  const request = (message) =>
    channel(JSON.stringify(message)).then((reply) => {
      const envelope = JSON.parse(reply);
      if (Object.prototype.hasOwnProperty.call(envelope, "error")) throw failure(envelope);
      return envelope.ok;
    });

  Object.defineProperty(window, "__tarnHostReceive", {
    value: (event, payload) => {
      const handlers = listeners.get(event);
      if (!handlers) return;
      for (const handler of [...handlers.values()]) {
        try {
          handler(payload);
        } catch (err) {
          console.error(err);
        }
      }
    },
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // The host is told which events have listeners, so that it sends only those.
  const listen = (event, handler) => {
    if (typeof handler !== "function") return Promise.reject("listen: the handler must be a function");
    const name = String(event);
    const id = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    let live = true;
    const unlisten = () => {
      if (!live) return;
      live = false;
      const handlers = listeners.get(name);
      if (handlers) handlers.delete(id);
      request({ kind: "unlisten", event: name }).catch(() => {});
    };
    return request({ kind: "listen", event: name }).then(() => unlisten);
  };

  const openUrl = (url) => request({ kind: "open_url", url: String(url) });

  Object.defineProperty(window, "tarnHost", {
    value: Object.freeze({
      invoke: (command, args) => request({ kind: "invoke", command: String(command), args: args === undefined ? {} : args }),
      listen,
      appVersion: () => Promise.resolve(__TARN_VERSION__),
      startupLinks: () => request({ kind: "startup_links" }),
      openUrl,
    }),
    writable: false,
    configurable: false,
    enumerable: true,
  });

  // Links meant for another window leave the web view and open in the user's default
  // application: target "_blank", or any link with Ctrl or Shift held.
  const external = /^(https?|mailto|tel):/i;
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const link = e.target instanceof Element ? e.target.closest("a[href]") : null;
    if (!link) return;
    if (link.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    if (!external.test(link.href)) return;
    e.preventDefault();
    openUrl(link.href).catch(() => {});
  });

  // Window-drag regions: a primary-button press on an element marked data-drag-region,
  // but not on a control inside it, moves the window.
  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest("[data-drag-region]")) return;
    if (e.target.closest("button, a, input, select, textarea, label, [contenteditable], [data-no-drag]")) return;
    e.preventDefault();
    request({ kind: "drag" }).catch(() => {});
  });
})();
