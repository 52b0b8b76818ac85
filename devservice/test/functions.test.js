import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { invoke, makeClient, startService } from './helpers.js';

let service;
let demo;   // the demo account: no beta programme
let beta;   // an account in the beta programme
let maker;  // an administrator

async function signedIn(email, password) {
  const client = makeClient(service);
  const { error } = await client.auth.signInWithPassword({ email, password });
  expect(error).toBeNull();
  return client;
}

beforeAll(async () => {
  service = await startService();
  demo = await signedIn(service.info.demo_email, service.info.demo_password);
  beta = await signedIn('beta@mervanto.test', 'tarn-beta-2026');
  maker = await signedIn('maker@mervanto.test', 'tarn-maker-2026');
});
afterAll(async () => { await service?.stop(); });

describe('tarn-catalog', () => {
  test('an account whose catalogue hides the plugins', async () => {
    const apps = await signedIn('apps@mervanto.test', 'tarn-apps-2026');
    const { status, data } = await invoke(apps, 'tarn-catalog', { platform: 'windows', apps: true });
    expect(status).toBe(200);
    expect(data.plugins_visible).toBe(false);
  });

  test('plugins and apps for Windows, with the account and the announcements', async () => {
    const { status, data } = await invoke(demo, 'tarn-catalog', { platform: 'windows', apps: true });
    expect(status).toBe(200);
    const plugins = data.products.filter((p) => p.category === 'plugin');
    const apps = data.products.filter((p) => p.category !== 'plugin');
    expect(plugins.length).toBeGreaterThanOrEqual(12);
    expect(apps.map((p) => p.id)).toEqual(['cindral-app', 'pelagio', 'tallyo']);
    expect(data.user).toEqual({ email: service.info.demo_email, beta_opt_in: false, news_opt_in: true });
    expect(data.plugins_visible).toBe(true);
    expect(data.announcements.length).toBeGreaterThan(0);
    const orvane = data.products.find((p) => p.id === 'orvane');
    expect(orvane.stable).toMatchObject({ version: '2.1.0', published_at: expect.stringMatching(/^\d{4}-\d\d-\d\dT/) });
    expect(orvane.beta.version).toMatch(/-beta/);
    expect(orvane.about.image).toContain(`${service.url}/media/`);
    expect(data.products.find((p) => p.id === 'wendle').stable).toBeUndefined();
    // On Windows the apps' detection carries no App Store address.
    expect(data.products.find((p) => p.id === 'tallyo').detect.latest_url).toBeUndefined();
  });

  test('offers reach only the accounts that want news; service notices reach everyone', async () => {
    const ids = async (client) => (await invoke(client, 'tarn-catalog', { platform: 'windows' })).data.announcements.map((a) => a.id);
    const notices = ['ann-2026-12-maintenance'];
    const all = ['ann-2026-12-maintenance', 'ann-2026-12-strata', 'ann-2026-11-black-friday'];
    expect(await ids(demo)).toEqual(all);
    expect(await ids(beta)).toEqual(notices);
    const client = await signedIn('beta@mervanto.test', 'tarn-beta-2026');
    await invoke(client, 'tarn-account', { action: 'set_prefs', news_opt_in: true });
    expect(await ids(client)).toEqual(all);
    await invoke(client, 'tarn-account', { action: 'set_prefs', news_opt_in: false });
    expect(await ids(client)).toEqual(notices);
    // An address without a label stays without one: the program says "En savoir plus".
    const strata = (await invoke(demo, 'tarn-catalog', { platform: 'windows' })).data.announcements[1];
    expect(strata.cta_url).toBe(`${service.url}/strata/`);
    expect(strata).not.toHaveProperty('cta_label');
  });

  test('without apps only plugins; on macOS the App Store app announces its latest version', async () => {
    const plugins = await invoke(demo, 'tarn-catalog', { platform: 'windows' });
    expect(plugins.data.products.every((p) => p.category === 'plugin')).toBe(true);
    const mac = await invoke(demo, 'tarn-catalog', { platform: 'macos', apps: true });
    const tallyo = mac.data.products.find((p) => p.id === 'tallyo');
    expect(tallyo.detect.latest_url).toBe(`${service.url}/apps/tallyo/latest.json`);
    expect(await (await fetch(tallyo.detect.latest_url)).json()).toEqual({ latest: '2.0.1' });
  });
});

describe('tarn-install', () => {
  const ask = (client, body) => invoke(client, 'tarn-install',
    { product_id: 'orvane', channel: 'stable', action: 'install', platform: 'windows', ...body });

  test('the descriptor URL serves a file with exactly its digest and size', async () => {
    const { status, data } = await ask(demo, { product_id: 'keld-mora' });
    expect(status).toBe(200);
    expect(data).toMatchObject({ product_id: 'keld-mora', version: '1.3.2' });
    expect(data.sha256).toMatch(/^[0-9a-f]{64}$/);
    const res = await fetch(data.url);
    expect(res.status).toBe(200);
    const bytes = Buffer.from(await res.arrayBuffer());
    expect(bytes.length).toBe(data.size_bytes);
    expect(crypto.createHash('sha256').update(bytes).digest('hex')).toBe(data.sha256);
  });

  test('a tampered or foreign download link is refused with 403', async () => {
    const { data } = await ask(demo, {});
    const other = new URL(data.url);
    other.pathname = other.pathname.replace('orvane-2.1.0.zip', 'tilbec-1.2.0.zip');
    expect((await fetch(other)).status).toBe(403);
    const forged = new URL(data.url);
    forged.searchParams.set('token', forged.searchParams.get('token').slice(0, -2) + 'AA');
    expect((await fetch(forged)).status).toBe(403);
  });

  test.each([
    ['unknown product', { product_id: 'nope' }, 404, 'Plugin inconnu.', 'unknown_product'],
    ['no stable release', { product_id: 'brisel' }, 404, 'Aucune version disponible pour le moment.', 'no_release'],
    ['nothing published', { product_id: 'wendle' }, 404, 'Aucune version disponible pour le moment.', 'no_release'],
    ['beta without the programme', { channel: 'beta' }, 403,
      'Active « Participer aux bêtas » dans les réglages pour installer une bêta.', 'beta'],
    ['bad channel', { channel: 'nightly' }, 400, 'Paramètre invalide : channel.', 'invalid'],
    ['bad action', { action: 'remove' }, 400, 'Paramètre invalide : action.', 'invalid'],
    ['missing product', { product_id: undefined }, 400, 'Paramètre invalide : product_id.', 'invalid'],
    ['bad platform', { platform: 'linux' }, 400, 'Paramètre invalide : platform.', 'invalid'],
  ])('%s', async (_, body, status, error, code) => {
    const reply = await ask(demo, body);
    expect(reply).toMatchObject({ status, data: { error, code } });
    // Beside the French sentence, the same refusal in each language.
    expect(reply.data.text.fr).toBe(error);
    expect(reply.data.text.en).toMatch(/^(Invalid parameter: \w+\.|Unknown plugin\.|No version available yet\.|Turn on “Join the betas” in Settings to install a beta\.)$/);
  });

  test('a beta is served to an account in the programme', async () => {
    const { status, data } = await ask(beta, { channel: 'beta' });
    expect(status).toBe(200);
    expect(data.version).toBe('2.2.0-beta.1');
  });

  test('a release file gone from the disk is a server failure', async () => {
    const file = path.join(service.data, 'releases', 'veyra-1.1.2.zip');
    const saved = fs.readFileSync(file);
    fs.rmSync(file);
    try {
      expect(await ask(demo, { product_id: 'veyra' })).toMatchObject({
        status: 500, data: { error: 'Erreur du serveur. Réessaie dans un instant.', code: 'server' } });
    } finally {
      fs.writeFileSync(file, saved);
    }
  });
});

describe('tarn-account', () => {
  test('preferences: beta opt-in opens the betas, and shows in the catalogue', async () => {
    const client = await signedIn('beta@mervanto.test', 'tarn-beta-2026');
    expect((await invoke(client, 'tarn-account', { action: 'set_prefs', beta_opt_in: false })).status).toBe(200);
    expect((await invoke(client, 'tarn-install',
      { product_id: 'fennick', channel: 'beta', action: 'install', platform: 'windows' })).data.code).toBe('beta');
    const on = await invoke(client, 'tarn-account', { action: 'set_prefs', beta_opt_in: true });
    expect(on.data.user.beta_opt_in).toBe(true);
    const off = await invoke(client, 'tarn-account', { action: 'set_prefs', news_opt_in: true });
    expect(off.data.user.news_opt_in).toBe(true);
    const catalog = await invoke(client, 'tarn-catalog', { platform: 'windows', apps: true });
    expect(catalog.data.user).toMatchObject({ beta_opt_in: true, news_opt_in: true });
    expect((await invoke(client, 'tarn-install',
      { product_id: 'fennick', channel: 'beta', action: 'install', platform: 'windows' })).status).toBe(200);
  });

  test('the journal records what the program placed and removed, newest first, with the machine', async () => {
    const client = await signedIn('maker@mervanto.test', 'tarn-maker-2026');
    const machine = { machine: 'STUDIO-PC' };
    const descriptor = await invoke(client, 'tarn-install',
      { product_id: 'stavik', channel: 'stable', action: 'update', platform: 'windows', ...machine });
    expect(descriptor.status).toBe(200);
    expect((await invoke(client, 'tarn-account', { action: 'installed', product_id: 'stavik',
      version: descriptor.data.version, channel: 'stable', kind: 'update', ...machine })).data).toEqual({ ok: true });
    await invoke(client, 'tarn-account',
      { action: 'uninstalled', product_id: 'stavik', version: '1.1.0', channel: 'stable', ...machine });
    const { status, data } = await invoke(client, 'tarn-account', { action: 'journal' });
    expect(status).toBe(200);
    expect(data.entries.slice(0, 2)).toEqual([
      expect.objectContaining({ product_id: 'stavik', version: '1.1.0', action: 'uninstall', machine: 'STUDIO-PC' }),
      expect.objectContaining({ product_id: 'stavik', version: '1.1.0', action: 'update', machine: 'STUDIO-PC' }),
    ]);
    expect(data.entries[0].created_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00$/);
    // Another account sees none of it.
    const other = await invoke(beta, 'tarn-account', { action: 'journal' });
    expect(other.data.entries.some((e) => e.product_id === 'stavik')).toBe(false);
  });

  // A link handed out is not an install: refused by the host, cut short or never
  // used, it leaves the journal as it was. Only the program's report adds a line.
  test('a descriptor alone, a refused request and a rejected report leave no line', async () => {
    const entries = async () => (await invoke(demo, 'tarn-account', { action: 'journal' })).data.entries;
    const before = await entries();
    expect((await invoke(demo, 'tarn-install',
      { product_id: 'orvane', channel: 'stable', action: 'install', platform: 'windows' })).status).toBe(200);
    expect((await invoke(demo, 'tarn-install',
      { product_id: 'fennick', channel: 'beta', action: 'install', platform: 'windows' })).data.code).toBe('beta');
    expect((await invoke(demo, 'tarn-account', { action: 'installed', product_id: 'orvane', version: '9.9.9',
      channel: 'stable', kind: 'install' })).data).toMatchObject({ code: 'invalid', error: 'Paramètre invalide : version.' });
    expect(await entries()).toEqual(before);
    const { data: descriptor } = await invoke(demo, 'tarn-install',
      { product_id: 'orvane', channel: 'stable', action: 'reinstall', platform: 'windows' });
    await invoke(demo, 'tarn-account',
      { action: 'installed', product_id: 'orvane', version: descriptor.version, channel: 'stable', kind: 'reinstall' });
    const after = await entries();
    expect(after.slice(1)).toEqual(before);
    expect(after[0]).toMatchObject({ product_id: 'orvane', version: descriptor.version, action: 'reinstall', channel: 'stable' });
  });

  test.each([
    ['unknown action', { action: 'delete_everything' }, 400, 'Action inconnue.', 'unknown_action'],
    ['missing action', {}, 400, 'Paramètre invalide : action.', 'invalid'],
    ['preference not a boolean', { action: 'set_prefs', beta_opt_in: 'yes' }, 400, 'Paramètre invalide : beta_opt_in.', 'invalid'],
    ['no preference', { action: 'set_prefs' }, 400, 'Paramètre invalide : préférence manquante.', 'invalid'],
    ['uninstall of an unknown product', { action: 'uninstalled', product_id: 'nope', version: '1.0.0', channel: 'stable' },
      404, 'Plugin inconnu.', 'unknown_product'],
    ['uninstall without version', { action: 'uninstalled', product_id: 'orvane', channel: 'stable' },
      400, 'Paramètre invalide : version.', 'invalid'],
    ['install report of an unknown product', { action: 'installed', product_id: 'nope', version: '1.0.0',
      channel: 'stable', kind: 'install' }, 404, 'Plugin inconnu.', 'unknown_product'],
    ['install report of another kind', { action: 'installed', product_id: 'orvane', version: '2.1.0',
      channel: 'stable', kind: 'uninstall' }, 400, 'Paramètre invalide : kind.', 'invalid'],
    ['install report of a beta as stable', { action: 'installed', product_id: 'fennick', version: '2.1.0-beta.1',
      channel: 'stable', kind: 'install' }, 400, 'Paramètre invalide : version.', 'invalid'],
    ['administrators only', { action: 'admin_journal' }, 403, 'Réservé aux administrateurs.', 'admin'],
  ])('%s', async (_, body, status, error, code) => {
    expect(await invoke(demo, 'tarn-account', body)).toMatchObject({ status, data: { error, code } });
  });

  test('the demo account starts with a history, newest first, with and without a machine', async () => {
    const { data } = await invoke(demo, 'tarn-account', { action: 'journal' });
    const seeded = data.entries.filter((e) => e.created_at < '2026-12-07');
    expect(seeded.map((e) => [e.product_id, e.action])).toEqual([
      ['orvane', 'reinstall'], ['orvane', 'install'], ['quillon', 'install'], ['tilbec', 'update'],
      ['lumen', 'uninstall'], ['lumen', 'install'], ['tilbec', 'install'],
    ]);
    expect(seeded[1].machine).toBe('Studio Paris');
    expect(seeded[0]).not.toHaveProperty('machine');
  });

  test('the administrator reads every account\'s journal', async () => {
    const { status, data } = await invoke(maker, 'tarn-account', { action: 'admin_journal' });
    expect(status).toBe(200);
    expect(data.entries.some((e) => e.email === service.info.demo_email)).toBe(true);
  });
});

describe('refusals every function shares', () => {
  const post = (name, headers, body = '{}', method = 'POST') => fetch(`${service.url}/functions/v1/${name}`, {
    method, headers: { apikey: service.info.anon_key, 'content-type': 'application/json', ...headers },
    body: method === 'GET' ? undefined : body,
  });
  const token = async () => (await demo.auth.getSession()).data.session.access_token;

  test.each(['tarn-catalog', 'tarn-install', 'tarn-account'])('%s: signed out, wrong method, bad body, bad token', async (name) => {
    const anon = await post(name, { authorization: `Bearer ${service.info.anon_key}` });
    expect([anon.status, await anon.json()]).toMatchObject([401, { error: 'Connexion requise.', code: 'auth' }]);
    const none = await post(name, {});
    expect([none.status, await none.json()]).toMatchObject([401, { error: 'Connexion requise.', code: 'auth' }]);
    const get = await post(name, { authorization: `Bearer ${await token()}` }, undefined, 'GET');
    expect([get.status, await get.json()]).toMatchObject([405, { error: 'Méthode non autorisée.', code: 'method' }]);
    const bad = await post(name, { authorization: `Bearer ${await token()}` }, 'not json');
    expect([bad.status, await bad.json()]).toMatchObject([400, { error: 'Paramètre invalide : corps JSON attendu.', code: 'invalid' }]);
    const forged = await post(name, { authorization: `Bearer ${(await token()).slice(0, -3)}abc` });
    expect([forged.status, await forged.json()]).toMatchObject([401, { error: 'Session expirée : reconnecte-toi.', code: 'auth' }]);
  });

  test.each([
    ['no algorithm', { alg: 'none', typ: 'JWT' }, ''],
    ['another key', { alg: 'HS256', typ: 'JWT' }, 'c2lnbmVkLXdpdGgtYW5vdGhlci1rZXk'],
  ])('a token with %s is refused', async (_, header, signature) => {
    const [, payload] = (await token()).split('.');
    const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
    const forged = `${b64(header)}.${payload}.${signature}`;
    const res = await post('tarn-catalog', { authorization: `Bearer ${forged}` }, '{"platform":"windows"}');
    expect([res.status, await res.json()]).toMatchObject([401, { error: 'Session expirée : reconnecte-toi.', code: 'auth' }]);
  });

  test('an unknown function is not found', async () => {
    const res = await post('tarn-nope', { authorization: `Bearer ${await token()}` });
    expect(res.status).toBe(404);
  });
});

describe('an account whose address is not confirmed', () => {
  let loose;
  beforeAll(async () => { loose = await startService(['--allow-unconfirmed']); });
  afterAll(async () => { await loose?.stop(); });

  test('gets a session at sign-up but the functions answer code "email"', async () => {
    const client = makeClient(loose);
    const email = `loose-${Date.now()}@example.test`;
    const { data, error } = await client.auth.signUp({ email, password: 'loose-password' });
    expect(error).toBeNull();
    expect(data.session).not.toBeNull();
    const refusal = {
      status: 403,
      data: { error: 'Confirme ton adresse e-mail (lien reçu par mail) avant de continuer.', code: 'email' },
    };
    expect(await invoke(client, 'tarn-catalog', { platform: 'windows', apps: true })).toMatchObject(refusal);
    // Signing in again gives a session too, refused the same way until the link is opened.
    const again = makeClient(loose);
    expect((await again.auth.signInWithPassword({ email, password: 'loose-password' })).error).toBeNull();
    expect(await invoke(again, 'tarn-account', { action: 'journal' })).toMatchObject(refusal);
  });
});

describe('instant confirmation', () => {
  let instant;
  beforeAll(async () => { instant = await startService(['--instant-confirm']); });
  afterAll(async () => { await instant?.stop(); });

  test('sign-up answers a session that the functions accept', async () => {
    const client = makeClient(instant);
    const { data, error } = await client.auth.signUp({ email: `instant-${Date.now()}@example.test`, password: 'instant-pass',
      options: { data: { locale: 'fr' } } });
    expect(error).toBeNull();
    expect(data.session.user.email_confirmed_at).toBeTruthy();
    expect((await invoke(client, 'tarn-catalog', { platform: 'windows', apps: true })).status).toBe(200);
  });
});
