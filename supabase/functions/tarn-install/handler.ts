// tarn-install {product_id, channel, action, platform}: a download descriptor of the
// release to install, with a link signed for a while. Nothing is journalled here: a
// link handed out may never be used, or its install refused or cut short; the
// program reports what it placed ("installed" of tarn-account).
import { Refusal, serverFailure } from "../_shared/reply.ts";
import { type Call, nonEmptyText, oneOf, serveFunction } from "../_shared/function.ts";
import { sql } from "../_shared/db.ts";
import { accountOf } from "../_shared/accounts.ts";
import { signPackage } from "../_shared/storage.ts";
import { text } from "../_shared/texts.ts";

export async function install(call: Call) {
  const { body, env, caller } = call;
  const product_id = nonEmptyText(body, "product_id");
  const channel = oneOf(body, "channel", ["stable", "beta"] as const);
  oneOf(body, "action", ["install", "update", "reinstall"] as const);
  const platform = oneOf(body, "platform", ["windows", "macos"] as const);
  const db = sql(env);

  const [product] = await db`select id from tarn.products where id = ${product_id}`;
  if (!product) throw new Refusal(404, text.unknownProduct, "unknown_product");
  if (channel === "beta" && !(await accountOf(db, caller)).beta_opt_in) throw new Refusal(403, text.betaOff, "beta");
  const [release] = await db`
    select version, file, sha256, size_bytes from tarn.offered_releases
    where product_id = ${product_id} and channel = ${channel} and platform = ${platform}`;
  if (!release || !release.file) throw new Refusal(404, text.noRelease, "no_release");

  let link;
  try {
    link = await signPackage(env, release.file);
  } catch (e) {
    // A release row whose package is gone from the bucket: the maker's fault, not the user's.
    throw serverFailure(e);
  }
  return {
    product_id,
    url: link.url,
    sha256: release.sha256,
    size_bytes: Number(release.size_bytes),
    version: release.version,
    channel,
    expires_at: link.expiresAt,
  };
}

export default serveFunction(install);
