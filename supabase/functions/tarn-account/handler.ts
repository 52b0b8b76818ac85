// tarn-account {action, …}: the install and uninstall reports, the account's
// preferences, its journal.
import { invalid, Refusal } from "../_shared/reply.ts";
import { type Call, nonEmptyText, oneOf, serveFunction } from "../_shared/function.ts";
import { sql } from "../_shared/db.ts";
import { accountOf, accountUser } from "../_shared/accounts.ts";
import { writeJournal } from "../_shared/journal.ts";
import { text } from "../_shared/texts.ts";

async function uninstalled(call: Call) {
  const product_id = nonEmptyText(call.body, "product_id");
  const version = nonEmptyText(call.body, "version");
  const channel = oneOf(call.body, "channel", ["stable", "beta"] as const);
  const [product] = await sql(call.env)`select id from tarn.products where id = ${product_id}`;
  if (!product) throw new Refusal(404, text.unknownProduct, "unknown_product");
  await writeJournal(call, { product_id, version, action: "uninstall", channel });
  return { ok: true };
}

// {product_id, version, channel, kind}: the program placed this release (kind:
// "install", "update" or "reinstall"), the one moment an install enters the journal.
// The version must be one the service published for the product on that channel.
async function installed(call: Call) {
  const product_id = nonEmptyText(call.body, "product_id");
  const version = nonEmptyText(call.body, "version");
  const channel = oneOf(call.body, "channel", ["stable", "beta"] as const);
  const kind = oneOf(call.body, "kind", ["install", "update", "reinstall"] as const);
  const db = sql(call.env);
  const [product] = await db`select id from tarn.products where id = ${product_id}`;
  if (!product) throw new Refusal(404, text.unknownProduct, "unknown_product");
  const [release] = await db`
    select 1 from tarn.releases where product_id = ${product_id} and channel = ${channel} and version = ${version}
    limit 1`;
  if (!release) throw invalid("version");
  await writeJournal(call, { product_id, version, action: kind, channel });
  return { ok: true };
}

async function setPrefs({ env, caller, body }: Call) {
  const changes: Record<string, boolean> = {};
  for (const key of ["beta_opt_in", "news_opt_in"]) {
    if (!(key in body)) continue;
    if (typeof body[key] !== "boolean") throw invalid(key);
    changes[key] = body[key] as boolean;
  }
  if (Object.keys(changes).length === 0) throw invalid(text.noPreference);
  const db = sql(env);
  // Only the named columns change; a first change creates the account's row.
  await db`
    insert into tarn.accounts ${db({ user_id: caller.id, ...changes })}
    on conflict (user_id) do update set ${db(changes)}, updated_at = now()`;
  return { ok: true, user: accountUser(caller, await accountOf(db, caller)) };
}

async function journal({ env, caller }: Call) {
  const rows = await sql(env)`
    select j.product_id, j.version, j.action, j.channel, j.machine, tarn.iso(j.created_at) as created_at
    from tarn.journal j where j.user_id = ${caller.id}
    order by j.created_at desc, j.id desc limit 100`;
  return { entries: rows.map(entryOf) };
}

// Every account's journal, for the maker's administrators: the flag is read from the
// database for the verified caller, never taken from the request.
async function adminJournal(call: Call) {
  const db = sql(call.env);
  if (!(await accountOf(db, call.caller)).is_admin) throw new Refusal(403, text.admins, "admin");
  const rows = await db`
    select j.product_id, j.version, j.action, j.channel, j.machine, u.email, tarn.iso(j.created_at) as created_at
    from tarn.journal j join auth.users u on u.id = j.user_id
    order by j.created_at desc, j.id desc limit 500`;
  return { entries: rows.map((r: Record<string, unknown>) => ({ ...entryOf(r), email: r.email })) };
}

function entryOf(r: Record<string, unknown>) {
  const e: Record<string, unknown> = {
    product_id: r.product_id, version: r.version, action: r.action, channel: r.channel, created_at: r.created_at,
  };
  if (typeof r.machine === "string") e.machine = r.machine;
  return e;
}

const actions: Record<string, (call: Call) => Promise<unknown>> = {
  installed, uninstalled, set_prefs: setPrefs, journal, admin_journal: adminJournal,
};

export async function account(call: Call) {
  const action = call.body.action;
  if (typeof action !== "string") throw invalid("action");
  if (!Object.hasOwn(actions, action)) throw new Refusal(400, text.unknownAction, "unknown_action");
  return await actions[action](call);
}

export default serveFunction(account);
