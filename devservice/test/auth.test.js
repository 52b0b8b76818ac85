import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import {
  followLink, followReturnPage, invoke, makeClient, outbox, startService, uniqueEmail,
} from './helpers.js';

let service;
const returnPage = (p) => `${service.url}/${p}/`;

beforeAll(async () => { service = await startService(); });
afterAll(async () => { await service?.stop(); });

describe('sign-up with e-mail confirmation', () => {
  test('the outbox link confirms the address and the code exchange opens a session', async () => {
    const client = makeClient(service);
    const email = uniqueEmail('signup');
    const { data, error } = await client.auth.signUp({
      email, password: 'first-password',
      options: { emailRedirectTo: returnPage('tarn/compte-confirme'), data: { locale: 'en' } },
    });
    expect(error).toBeNull();
    expect(data.session).toBeNull();
    expect(data.user.email).toBe(email);

    // Not confirmed yet: signing in is refused with the service's own words.
    const early = await makeClient(service).auth.signInWithPassword({ email, password: 'first-password' });
    expect(early.error.message).toBe('Email not confirmed');

    const mails = await outbox(service, email);
    expect(mails).toHaveLength(1);
    expect(mails[0].kind).toBe('signup');
    const { returnPage: page, deepLink, params } = await followLink(mails[0].link);
    expect(page.startsWith(returnPage('tarn/compte-confirme'))).toBe(true);
    expect(deepLink.startsWith('mervantotarn://confirmed?code=')).toBe(true);

    const exchanged = await client.auth.exchangeCodeForSession(params.get('code'));
    expect(exchanged.error).toBeNull();
    expect(exchanged.data.session.user.email).toBe(email);
    expect(exchanged.data.session.user.user_metadata.locale).toBe('en');
    expect(exchanged.data.session.expires_at).toBeGreaterThan(Date.now() / 1000);

    // The link served once; a second opening hands an error over to the program.
    const again = await followLink(mails[0].link);
    expect(again.deepLink.startsWith('mervantotarn://confirmed?')).toBe(true);
    expect(again.params.get('error_code')).toBe('otp_expired');

    // Confirmed: password sign-in works from another computer.
    const later = await makeClient(service).auth.signInWithPassword({ email, password: 'first-password' });
    expect(later.error).toBeNull();
  });

  test('a password under the project\'s 8 characters is refused with the hosted service\'s words', async () => {
    const email = uniqueEmail('short');
    const refused = await makeClient(service).auth.signUp({ email, password: 'seven-7' });
    expect(refused.error.code).toBe('weak_password');
    expect(refused.error.message).toBe('Password should be at least 8 characters.');
    expect(refused.error.reasons).toEqual(['length']);
    expect(await outbox(service, email)).toHaveLength(0);
    const accepted = await makeClient(service).auth.signUp({ email, password: 'eight-88' });
    expect(accepted.error).toBeNull();
  });

  test('a confirmed address cannot sign up again', async () => {
    const client = makeClient(service);
    const { error } = await client.auth.signUp({ email: service.info.demo_email, password: 'whatever-1234' });
    expect(error.message).toBe('User already registered');
  });

  test('the code of a confirmation link does not open a session on another computer', async () => {
    const email = uniqueEmail('other-computer');
    await makeClient(service).auth.signUp({ email, password: 'first-password',
      options: { emailRedirectTo: returnPage('tarn/compte-confirme') } });
    const [mail] = await outbox(service, email);
    const { params } = await followLink(mail.link);
    const stranger = makeClient(service);
    stranger.memory.set('mervanto-tarn-auth-code-verifier', JSON.stringify('0'.repeat(112)));
    const { error } = await stranger.auth.exchangeCodeForSession(params.get('code'));
    expect(error.message).toBe('code challenge does not match previously saved code verifier');
    // The address is confirmed all the same.
    const signIn = await makeClient(service).auth.signInWithPassword({ email, password: 'first-password' });
    expect(signIn.error).toBeNull();
  });
});

describe('password sign-in', () => {
  test.each([
    ['wrong password', () => service.info.demo_email, 'not-the-password'],
    ['unknown address', () => uniqueEmail('nobody'), 'whatever-password'],
  ])('%s is refused as invalid credentials', async (_, email, password) => {
    const { data, error } = await makeClient(service).auth.signInWithPassword({ email: email(), password });
    expect(error.message).toBe('Invalid login credentials');
    expect(error.status).toBe(400);
    expect(data.session).toBeNull();
  });

  test('the demo account signs in and reads itself', async () => {
    const client = makeClient(service);
    const { data, error } = await client.auth.signInWithPassword({
      email: service.info.demo_email, password: service.info.demo_password });
    expect(error).toBeNull();
    expect(data.session.token_type).toBe('bearer');
    const user = await client.auth.getUser();
    expect(user.data.user.email).toBe(service.info.demo_email);
  });
});

describe('password recovery', () => {
  test('link, PKCE exchange, same password refused, new password works', async () => {
    const email = uniqueEmail('recover');
    const setup = makeClient(service);
    await setup.auth.signUp({ email, password: 'old-password-1',
      options: { emailRedirectTo: returnPage('tarn/compte-confirme') } });
    await setup.auth.exchangeCodeForSession((await followLink((await outbox(service, email))[0].link)).params.get('code'));

    const client = makeClient(service);
    const asked = await client.auth.resetPasswordForEmail(email, { redirectTo: returnPage('en/tarn/new-password') });
    expect(asked.error).toBeNull();
    const mail = (await outbox(service, email)).find((m) => m.kind === 'recovery');
    const { returnPage: page, deepLink, params } = await followLink(mail.link);
    expect(page.startsWith(returnPage('en/tarn/new-password'))).toBe(true);
    expect(deepLink.startsWith('mervantotarn://reset?code=')).toBe(true);

    const session = await client.auth.exchangeCodeForSession(params.get('code'));
    expect(session.error).toBeNull();

    const short = await client.auth.updateUser({ password: 'seven-7' });
    expect(short.error.code).toBe('weak_password');
    const same = await client.auth.updateUser({ password: 'old-password-1' });
    expect(same.error.message).toBe('New password should be different from the old password.');
    const changed = await client.auth.updateUser({ password: 'new-password-2' });
    expect(changed.error).toBeNull();

    const oldOne = await makeClient(service).auth.signInWithPassword({ email, password: 'old-password-1' });
    expect(oldOne.error.message).toBe('Invalid login credentials');
    const newOne = await makeClient(service).auth.signInWithPassword({ email, password: 'new-password-2' });
    expect(newOne.error).toBeNull();
  });

  test('an unknown address gets the same answer and no mail', async () => {
    const email = uniqueEmail('unknown');
    const { error } = await makeClient(service).auth.resetPasswordForEmail(email, {
      redirectTo: returnPage('tarn/mot-de-passe') });
    expect(error).toBeNull();
    expect(await outbox(service, email)).toEqual([]);
  });
});

describe('user update and sign-out', () => {
  test('the locale goes into user_metadata', async () => {
    const client = makeClient(service);
    await client.auth.signInWithPassword({ email: service.info.demo_email, password: service.info.demo_password });
    const { data, error } = await client.auth.updateUser({ data: { locale: 'en' } });
    expect(error).toBeNull();
    expect(data.user.user_metadata.locale).toBe('en');
    const back = await client.auth.updateUser({ data: { locale: 'fr' } });
    expect(back.data.user.user_metadata.locale).toBe('fr');
  });

  test('after a global sign-out the old token is refused by the functions with code "auth"', async () => {
    const first = makeClient(service);
    const second = makeClient(service);
    const creds = { email: service.info.demo_email, password: service.info.demo_password };
    await first.auth.signInWithPassword(creds);
    await second.auth.signInWithPassword(creds);
    const oldToken = (await second.auth.getSession()).data.session.access_token;
    expect((await invoke(second, 'tarn-account', { action: 'journal' })).status).toBe(200);

    expect((await first.auth.signOut({ scope: 'global' })).error).toBeNull();

    const res = await fetch(`${service.url}/functions/v1/tarn-account`, {
      method: 'POST',
      headers: { apikey: service.info.anon_key, authorization: `Bearer ${oldToken}`, 'content-type': 'application/json' },
      body: JSON.stringify({ action: 'journal' }),
    });
    expect(res.status).toBe(401);
    expect(await res.json()).toMatchObject({ error: 'Session expirée : reconnecte-toi.', code: 'auth' });
    const user = await fetch(`${service.url}/auth/v1/user`, {
      headers: { apikey: service.info.anon_key, authorization: `Bearer ${oldToken}` } });
    expect(user.status).toBe(403);
  });
});

describe('Google sign-in stand-in', () => {
  async function googleUrl(client, lang = '') {
    const { data, error } = await client.auth.signInWithOAuth({
      provider: 'google',
      options: { redirectTo: returnPage(`${lang}tarn/${lang ? 'sign-in' : 'connexion'}`), skipBrowserRedirect: true,
        queryParams: { prompt: 'select_account' } },
    });
    expect(error).toBeNull();
    return data.url;
  }
  async function choose(address, form) {
    const page = await (await fetch(address)).text();
    const hidden = Object.fromEntries([...page.matchAll(/type="hidden" name="([^"]+)" value="([^"]*)"/g)]
      .map((m) => [m[1], m[2].replaceAll('&amp;', '&')]));
    const res = await fetch(`${service.url}/auth/v1/_google/choose`, {
      method: 'POST', redirect: 'manual',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ ...hidden, ...form }).toString(),
    });
    expect(res.status).toBe(303);
    return followReturnPage(res.headers.get('location'));
  }

  test('choosing an account returns a code that opens a session', async () => {
    const client = makeClient(service);
    const address = await googleUrl(client);
    const page = await (await fetch(address)).text();
    expect(page).toContain('Choisir un compte Google');
    expect(page).toContain(`value="${service.info.demo_email}"`);
    const email = uniqueEmail('google');
    const { deepLink, params } = await choose(address, { choice: 'other', other_email: email });
    expect(deepLink.startsWith('mervantotarn://auth?code=')).toBe(true);
    const { data, error } = await client.auth.exchangeCodeForSession(params.get('code'));
    expect(error).toBeNull();
    expect(data.session.user.email).toBe(email);
    expect(data.session.user.app_metadata.providers).toContain('google');
    // The code serves once.
    const twice = await client.auth.exchangeCodeForSession(params.get('code'));
    expect(twice.error).not.toBeNull();
  });

  test('the offered demo account signs in as itself', async () => {
    const client = makeClient(service);
    const { params } = await choose(await googleUrl(client), { email: service.info.demo_email });
    const { data } = await client.auth.exchangeCodeForSession(params.get('code'));
    expect(data.session.user.email).toBe(service.info.demo_email);
    expect(data.session.user.app_metadata.providers).toEqual(['email', 'google']);
  });

  test('refusing hands error and error_description over to the program (English page)', async () => {
    const address = await googleUrl(makeClient(service), 'en/');
    const { returnPage: page, deepLink, params } = await choose(address, { choice: 'refuse' });
    expect(page.startsWith(returnPage('en/tarn/sign-in'))).toBe(true);
    expect(deepLink.startsWith('mervantotarn://auth?')).toBe(true);
    expect(params.get('error')).toBe('access_denied');
    expect(params.get('error_description')).toBe('The user cancelled the Google sign-in');
  });

  test.each([
    ['outside the site', 'https://evil.example/steal'],
    ['a page of the site that is not a return page', null],
  ])('a return address %s falls back to the site', async (_, outside) => {
    const client = makeClient(service);
    const other = outside ?? `${service.url}/tarn/ailleurs/`;
    const address = (await googleUrl(client)).replace(/redirect_to=[^&]+/, 'redirect_to=' + encodeURIComponent(other));
    const page = await (await fetch(address)).text();
    expect(page).not.toContain(outside ? 'evil.example' : 'ailleurs');
  });

  test('another provider is refused', async () => {
    const res = await fetch(`${service.url}/auth/v1/authorize?provider=github&code_challenge=${'a'.repeat(43)}&code_challenge_method=s256`);
    expect(res.status).toBe(400);
  });
});

describe('gateway key', () => {
  test.each([
    [{}, 'No API key found in request'],
    [{ apikey: 'not-the-key' }, 'Invalid API key'],
  ])('Auth API without the public key: %j', async (headers, message) => {
    const res = await fetch(`${service.url}/auth/v1/token?grant_type=password`, {
      method: 'POST', headers: { 'content-type': 'application/json', ...headers },
      body: JSON.stringify({ email: service.info.demo_email, password: service.info.demo_password }),
    });
    expect(res.status).toBe(401);
    expect((await res.json()).message).toBe(message);
  });
});
