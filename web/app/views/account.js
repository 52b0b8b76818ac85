// The account view: the signed-in address, the sign-out button and the
// installation journal of the account.
import { esc } from "../base/html.js";
import { texts } from "../i18n/index.js";

const VERBS = { install: "verb.install", update: "verb.update", reinstall: "verb.reinstall", uninstall: "verb.uninstall" };

// A product of the catalogue, else a showcase entry, else the id as sent.
export function journalName(catalog, id) {
  const named = (list) => (list ?? []).find((item) => item?.id === id)?.name;
  return named(catalog?.products) || named(catalog?.showcase) || id;
}

// An action the program does not know (a newer service may send one) shows
// no verb rather than a word of another language.
export function journalLine(catalog, entry, lang) {
  const { t, shortDate } = texts(lang);
  const verb = Object.hasOwn(VERBS, entry?.action) ? ` ${esc(t(VERBS[entry.action]))}` : "";
  const version = entry?.version ? ` ${esc(entry.version)}` : "";
  const machine = entry?.machine ? ` · ${esc(entry.machine)}` : "";
  const date = shortDate(entry?.created_at);
  return (
    `<li><b>${esc(journalName(catalog, entry?.product_id))}</b>${version}${verb}${machine}` +
    `${date ? ` · <time datetime="${esc(entry.created_at)}">${esc(date)}</time>` : ""}</li>`
  );
}

function journalBody(catalog, journal, lang) {
  const { t } = texts(lang);
  if (journal === null) return `<p class="journal-note">${esc(t("account.journalLoading"))}</p>`;
  if (!journal.length) return `<p class="journal-note">${esc(t("account.journalNone"))}</p>`;
  return `<ul class="journal-list">${journal.map((entry) => journalLine(catalog, entry, lang)).join("")}</ul>`;
}

export function accountView(state) {
  const catalog = state.catalog;
  const { t } = texts(state.lang);
  return (
    `<section class="view view-account"><header class="head"><h1>${esc(t("account.title"))}</h1>` +
    `<button type="button" id="logout" class="btn ghost">${esc(t("account.logout"))}</button></header>` +
    `<div class="panel"><dl class="kv"><dt>${esc(t("account.kv.account"))}</dt><dd>${esc(catalog.user?.email)}</dd></dl></div>` +
    `<h2 class="section-title">${esc(t("account.journal"))}</h2>` +
    `<div class="journal" tabindex="0" role="group" aria-label="${esc(t("account.journal"))}">` +
    `${journalBody(catalog, state.journal, state.lang)}</div></section>`
  );
}
