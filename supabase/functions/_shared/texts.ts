// The service's own words, in both languages of the program. A refusal answers
// {error, code, text}: `error` is the French sentence, which programs already in
// customers' hands show (they must not change), and `text` the same refusal in
// each language, {fr, en}, which the program shows in its user's language.
// Placeholders are written {name}.
export type Text = { readonly fr: string; readonly en: string };

export const text = {
  unknownProduct: { fr: "Plugin inconnu.", en: "Unknown plugin." },
  noRelease: { fr: "Aucune version disponible pour le moment.", en: "No version available yet." },
  betaOff: {
    fr: "Active « Participer aux bêtas » dans les réglages pour installer une bêta.",
    en: "Turn on “Join the betas” in Settings to install a beta.",
  },
  unknownAction: { fr: "Action inconnue.", en: "Unknown action." },
  invalid: { fr: "Paramètre invalide : {what}.", en: "Invalid parameter: {what}." },
  bodyTooLong: { fr: "corps trop long", en: "body too long" },
  jsonBody: { fr: "corps JSON attendu", en: "JSON body expected" },
  noPreference: { fr: "préférence manquante", en: "missing preference" },
  signIn: { fr: "Connexion requise.", en: "Sign-in required." },
  expired: { fr: "Session expirée : reconnecte-toi.", en: "Session expired: please sign in again." },
  confirm: {
    fr: "Confirme ton adresse e-mail (lien reçu par mail) avant de continuer.",
    en: "Confirm your email address (link sent by email) before continuing.",
  },
  method: { fr: "Méthode non autorisée.", en: "Method not allowed." },
  admins: { fr: "Réservé aux administrateurs.", en: "Admins only." },
  server: { fr: "Erreur du serveur. Réessaie dans un instant.", en: "Server error. Try again in a moment." },
} as const satisfies Record<string, Text>;

// `t` with each placeholder filled, in each language by the value's text in
// that language; a plain value (a field's name) reads the same in both.
export function fill(t: Text, params: Record<string, string | Text>): Text {
  const one = (pattern: string, lang: "fr" | "en") =>
    pattern.replace(/\{(\w+)\}/g, (whole, name: string) => {
      if (!Object.hasOwn(params, name)) return whole;
      const value = params[name];
      return typeof value === "string" ? value : value[lang];
    });
  return { fr: one(t.fr, "fr"), en: one(t.en, "en") };
}
