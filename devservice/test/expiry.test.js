// Short lifetimes: access tokens, e-mailed links and download links that run out during the test.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { followLink, invoke, makeClient, outbox, startService, uniqueEmail } from './helpers.js';

let service;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

beforeAll(async () => {
  service = await startService(['--token-expiry', '2', '--link-expiry', '2', '--download-expiry', '4']);
});
afterAll(async () => { await service?.stop(); });

function callWith(token, name, body) {
  return fetch(`${service.url}/functions/v1/${name}`, {
    method: 'POST',
    headers: { apikey: service.info.anon_key, authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
}

describe('expiry', () => {
  test('an expired access token is refused; the refresh rotates the tokens', async () => {
    const client = makeClient(service);
    const { data } = await client.auth.signInWithPassword({
      email: service.info.demo_email, password: service.info.demo_password });
    const first = data.session;
    await sleep(2500);

    const refused = await callWith(first.access_token, 'tarn-account', { action: 'journal' });
    expect(refused.status).toBe(401);
    expect(await refused.json()).toMatchObject({ error: 'Session expirée : reconnecte-toi.', code: 'auth' });

    // Reading the session refreshes it when it has expired.
    const { data: now } = await client.auth.getSession();
    expect(now.session.access_token).not.toBe(first.access_token);
    expect(now.session.refresh_token).not.toBe(first.refresh_token);
    const ok = await invoke(client, 'tarn-account', { action: 'journal' });
    expect(ok.status).toBe(200);

    // The spent refresh token used again ends the session it belonged to.
    const reuse = await makeClient(service).auth.refreshSession({ refresh_token: first.refresh_token });
    expect(reuse.error.message).toBe('Invalid Refresh Token: Already Used');
    const after = await callWith(now.session.access_token, 'tarn-account', { action: 'journal' });
    expect(after.status).toBe(401);
  });

  test('a confirmation link opened too late hands an error over', async () => {
    const email = uniqueEmail('late');
    await makeClient(service).auth.signUp({ email, password: 'late-password',
      options: { emailRedirectTo: `${service.url}/tarn/compte-confirme/` } });
    // Link times are kept in whole seconds: wait past the second boundary too.
    await sleep(3200);
    const { deepLink, params } = await followLink((await outbox(service, email))[0].link);
    expect(deepLink.startsWith('mervantotarn://confirmed?')).toBe(true);
    expect(params.get('error_code')).toBe('otp_expired');
  });

  test('a download link answers 403 once expired', async () => {
    const client = makeClient(service);
    await client.auth.signInWithPassword({ email: service.info.demo_email, password: service.info.demo_password });
    const { data } = await invoke(client, 'tarn-install',
      { product_id: 'tilbec', channel: 'stable', action: 'install', platform: 'windows' });
    expect((await fetch(data.url)).status).toBe(200);
    await sleep(4500);
    expect((await fetch(data.url)).status).toBe(403);
  });
});
