// The front end's one failure value: the text the user reads and a short code
// ("error" for host failures, "auth", "email", "network", "refused" or a code
// sent by the service). `text` holds the same failure in each language of the
// interface ({fr, en}) when its author gave both: the host and the service send
// them beside their own text, and the page's own failures come from its tables.
export class AppError extends Error {
  constructor(message, code = "error", text = undefined) {
    super(message);
    this.name = "AppError";
    this.code = code;
    this.text = bilingual(text) ?? undefined;
  }
}

// {fr, en} with both texts, or null.
export function bilingual(text) {
  if (text == null || typeof text !== "object") return null;
  if (typeof text.fr !== "string" || typeof text.en !== "string") return null;
  return { fr: text.fr, en: text.en };
}

// Any rejection turned into the text to show, in `lang` when the failure has
// it in both languages; otherwise as it came (the text of a library, the
// system or the network, which is not ours to translate). The host rejects with
// a failure carrying `message` and `text`, libraries with Error objects.
export function failureText(failure, lang) {
  if (failure == null) return "";
  if (typeof failure === "string") return failure;
  const both = bilingual(failure.text);
  if (both && (lang === "fr" || lang === "en")) return both[lang];
  if (typeof failure.message === "string") return failure.message;
  return String(failure);
}
