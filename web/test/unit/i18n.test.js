import { beforeEach, describe, expect, test } from "vitest";
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  LANG_KEY,
  chooseLanguage,
  startLanguage,
  storeLanguage,
  tables,
  texts,
  translate,
  bothLanguages,
  pageFailure,
} from "../../app/i18n/index.js";
import { AppError } from "../../app/model/appError.js";

const appDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../app");

beforeEach(() => localStorage.clear());

describe("language at start", () => {
  test.each([
    // stored, preferred, chosen
    ["en", "fr-FR", "en"],
    ["fr", "en-US", "fr"],
    ["de", "fr-FR", "fr"],
    ["de", "en-GB", "en"],
    [null, "fr", "fr"],
    [null, "fr-FR", "fr"],
    [null, "FR-ca", "fr"],
    [null, "fr.utf8", "fr"],
    [null, "fra", "en"],
    [null, "french", "en"],
    [null, "fr_FR", "en"],
    [null, "fr1", "en"],
    [null, undefined, "en"],
    [null, "", "en"],
  ])("stored %j with preferred %j → %j", (stored, preferred, chosen) => {
    if (stored !== null) localStorage.setItem(LANG_KEY, stored);
    expect(startLanguage(preferred)).toBe(chosen);
  });

  test("an unreadable store falls back to the preferred language", () => {
    const original = Object.getOwnPropertyDescriptor(window, "localStorage");
    Object.defineProperty(window, "localStorage", {
      configurable: true,
      get() {
        throw new Error("denied");
      },
    });
    try {
      expect(chooseLanguage(null, "fr-BE")).toBe("fr");
      expect(startLanguage("fr-BE")).toBe("fr");
      expect(() => storeLanguage("en")).not.toThrow(); // a refused write keeps the choice to the run
    } finally {
      Object.defineProperty(window, "localStorage", original);
    }
  });

  test("a stored choice is the next start's language", () => {
    storeLanguage("en");
    expect(localStorage.getItem(LANG_KEY)).toBe("en");
    expect(startLanguage("fr-FR")).toBe("en");
  });
});

describe("translate", () => {
  // [language, key, params, text]
  test.each([
    ["fr", "home.open", { name: "Écho" }, "Voir la fiche d'Écho"],
    ["fr", "home.open", { name: "Nova" }, "Voir la fiche de Nova"],
    ["fr", "about.alt", { name: "Ulysse" }, "L'interface d'Ulysse"],
    ["fr", "about.page", { name: "orvane" }, "Voir la page d'orvane"],
    ["fr", "about.page", { name: "Ynes" }, "Voir la page d'Ynes"],
    ["fr", "about.page", { name: "Îlot" }, "Voir la page d'Îlot"],
    ["fr", "about.page", { name: "Halo" }, "Voir la page de Halo"],
    ["fr", "about.page", {}, "Voir la page de {name}"],
    ["fr", "about.page", { other: "Écho" }, "Voir la page de {name}"],
    ["fr", "toast.installed", { name: "Orvane", v: "2.1.0" }, "Orvane 2.1.0 est installé"],
    ["fr", "busy.downloading", { pct: 1234567 }, "Téléchargement 1234567 %"],
    ["fr", "hero.go", { n: 1 }, "Bannière 1 sur {total}"],
    ["fr", "plugins.count", { n: 0, machine: "Studio" }, "0 installés sur Studio"],
    ["en", "home.open", { name: "Écho" }, "See the Écho sheet"],
    ["en", "about.alt", { name: "Ulysse" }, "The Ulysse interface"],
    ["en", "busy.downloading", { pct: 42 }, "Downloading 42%"],
    ["en", "loading", undefined, "Connecting to Mervanto Tarn…"],
  ])("%s %s %j → %j", (lang, key, params, text) => {
    expect(translate(lang, key, params)).toBe(text);
    expect(texts(lang).t(key, params)).toBe(text);
  });

  test.each([
    // A "de" that ends a longer word keeps its form, and so does an English text.
    ["fr", "Une garde {name}", { name: "Écho" }, "Une garde Écho"],
    ["fr", "Monde {name}", { name: "Arles" }, "Monde Arles"],
    ["fr", "De {name} à {b}", { name: "Anne", b: "Bo" }, "D'Anne à Bo"],
    ["fr", "Prix de {x}", { x: 8 }, "Prix de 8"],
    ["en", "Made de {name}", { name: "Écho" }, "Made de Écho"],
  ])("%s %j %j → %j", (lang, text, params, expected) => {
    tables[lang]["__test"] = text;
    try {
      expect(translate(lang, "__test", params)).toBe(expected);
    } finally {
      delete tables[lang]["__test"];
    }
  });
});

describe("failures in the user's language", () => {
  // What the host and the service send: their own text, and the same in each language.
  const refused = {
    message: "Autorisation administrateur refusée : rien n'a été modifié.",
    text: {
      fr: "Autorisation administrateur refusée : rien n'a été modifié.",
      en: "Administrator permission refused: nothing was changed.",
    },
  };
  test.each([
    ["fr", refused, "Autorisation administrateur refusée : rien n'a été modifié."],
    ["en", refused, "Administrator permission refused: nothing was changed."],
    ["en", new AppError("Plugin inconnu.", "unknown_product", { fr: "Plugin inconnu.", en: "Unknown plugin." }), "Unknown plugin."],
    // A text from elsewhere (the system, a library, the network) is shown as it came.
    ["en", new Error("Failed to fetch"), "Failed to fetch"],
    ["fr", "No space left on device", "No space left on device"],
    // Without both languages, the text as sent: nothing is translated back from French.
    ["en", { message: "Plugin inconnu." }, "Plugin inconnu."],
    ["en", { message: "Plugin inconnu.", text: { fr: "Plugin inconnu." } }, "Plugin inconnu."],
  ])("%s: %j", (lang, failure, shown) => {
    expect(texts(lang).failure(failure)).toBe(shown);
  });

  test("the page's own failures come from its tables in both languages", () => {
    const failure = pageFailure("err.googleRefused", { err: "access_denied" }, "auth", "en");
    expect(failure).toBeInstanceOf(AppError);
    expect(failure.code).toBe("auth");
    expect(failure.message).toBe("Google sign-in refused: access_denied");
    expect(failure.text).toEqual(bothLanguages("err.googleRefused", { err: "access_denied" }));
    expect(texts("fr").failure(failure)).toBe("Connexion Google refusée : access_denied");
  });
});

describe("dates", () => {
  test.each([
    ["fr", "2026-03-03T12:00:00Z", "3 mars", "3 mars 2026"],
    ["en", "2026-03-03T12:00:00Z", "Mar 3", "March 3, 2026"],
    ["fr", "", "", ""],
    ["en", undefined, "", ""],
    ["fr", "pas une date", "", ""],
  ])("%s %j → %j and %j", (lang, value, short, long) => {
    expect(texts(lang).shortDate(value)).toBe(short);
    expect(texts(lang).longDate(value)).toBe(long);
  });
});

function sourceFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const file = path.join(dir, name);
    return statSync(file).isDirectory() ? sourceFiles(file) : file.endsWith(".js") ? [file] : [];
  });
}

describe("message tables", () => {
  test("French and English hold exactly the same keys, none empty", () => {
    expect(Object.keys(tables.en).sort()).toEqual(Object.keys(tables.fr).sort());
    for (const lang of ["fr", "en"]) {
      for (const [key, text] of Object.entries(tables[lang])) expect(text, `${lang} ${key}`).not.toBe("");
    }
  });

  test("placeholders agree between the two languages", () => {
    const names = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    for (const key of Object.keys(tables.fr)) {
      expect(names(tables.en[key]), key).toEqual(names(tables.fr[key]));
    }
  });

  test("every key the code names is in the tables", () => {
    const used = new Set();
    for (const file of sourceFiles(appDir)) {
      if (file.includes(`${path.sep}i18n${path.sep}`) && /(fr|en)\.js$/.test(file)) continue;
      const code = readFileSync(file, "utf8");
      for (const m of code.matchAll(/\b(?:t|translate)\(\s*["']([^"']+)["']/g)) used.add(m[1]);
      for (const m of code.matchAll(/["']([a-z][A-Za-z]*(?:\.[A-Za-z0-9]+)+)["']/g)) used.add(m[1]);
    }
    expect(used.size).toBeGreaterThan(30);
    const missing = [...used].filter((key) => !(key in tables.fr));
    expect(missing).toEqual([]);
  });
});
