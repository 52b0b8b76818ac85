// The maker's pages to which the service sends the browser back after an
// e-mailed link or a Google sign-in; each hands over to the program's deep link.
const PATHS = {
  google: { fr: "tarn/connexion", en: "en/tarn/sign-in" },
  confirmed: { fr: "tarn/compte-confirme", en: "en/tarn/account-confirmed" },
  reset: { fr: "tarn/mot-de-passe", en: "en/tarn/new-password" },
};

export function returnPage(kind, lang, siteUrl) {
  const root = String(siteUrl).replace(/\/+$/, "");
  return `${root}/${PATHS[kind][lang === "en" ? "en" : "fr"]}/`;
}
