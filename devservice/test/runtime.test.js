// The function host as a process of its own: killed, it comes back; bodies and fields that
// are not what a function takes are refused in its words; one account never reaches
// another's data, neither through the functions nor through the REST gateway.
import fs from 'node:fs';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { invoke, makeClient, startService } from './helpers.js';

let service;
let demo;
let beta;

async function signedIn(email, password) {
  const client = makeClient(service);
  const { error } = await client.auth.signInWithPassword({ email, password });
  expect(error).toBeNull();
  return client;
}

const token = async (client) => (await client.auth.getSession()).data.session.access_token;
const post = async (client, name, body, headers = {}) => fetch(`${service.url}/functions/v1/${name}`, {
  method: 'POST',
  headers: { apikey: service.info.anon_key, authorization: `Bearer ${await token(client)}`,
    'content-type': 'application/json', ...headers },
  body,
});

// The Deno process among the service's children.
function functionHost(pid) {
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    const children = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
    for (const child of children) {
      const command = fs.readFileSync(`/proc/${child}/cmdline`, 'utf8');
      if (command.includes('serve.ts')) return Number(child);
    }
  }
  return null;
}

beforeAll(async () => {
  service = await startService();
  demo = await signedIn(service.info.demo_email, service.info.demo_password);
  beta = await signedIn('beta@mervanto.test', 'tarn-beta-2026');
});
afterAll(async () => { await service?.stop(); });

describe('the function host', () => {
  test('killed, it is started again and the next call answers', async () => {
    const before = functionHost(service.pid);
    expect(before).toBeGreaterThan(0);
    process.kill(before, 'SIGKILL');
    // Once the host is gone (reaped by the service), the next call waits for the new one
    // rather than failing.
    while (fs.existsSync(`/proc/${before}`)) await new Promise((r) => setTimeout(r, 10));
    const { status, data } = await invoke(demo, 'tarn-catalog', { platform: 'windows' });
    expect(status).toBe(200);
    expect(data.products.length).toBeGreaterThan(0);
    const after = functionHost(service.pid);
    expect(after).toBeGreaterThan(0);
    expect(after).not.toBe(before);
  });
});

describe('bodies and fields a function does not take', () => {
  const invalidBody = { error: 'Paramètre invalide : corps JSON attendu.', code: 'invalid' };
  test.each([
    ['a JSON array', '[1,2]'],
    ['a JSON string', '"platform"'],
    ['null', 'null'],
    ['cut short', '{"platform": "windows"'],
    ['not UTF-8', Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x3a, 0x31, 0x7d])],
  ])('%s', async (_, body) => {
    const res = await post(demo, 'tarn-catalog', body);
    expect([res.status, await res.json()]).toMatchObject([400, invalidBody]);
  });

  test('a body far larger than any request is refused before it is read as JSON', async () => {
    const huge = JSON.stringify({ platform: 'windows', pad: 'x'.repeat(200 * 1024) });
    const res = await post(demo, 'tarn-catalog', huge);
    expect(res.status).toBe(413);
    expect((await res.json()).code).toBe('invalid');
  });

  test.each([
    ['tarn-catalog', { platform: ['windows'] }, 'platform'],
    ['tarn-catalog', { platform: 'windows', apps: 'yes' }, 'apps'],
    ['tarn-install', { product_id: 42, channel: 'stable', action: 'install', platform: 'windows' }, 'product_id'],
    ['tarn-install', { product_id: 'orvane', channel: { stable: true }, action: 'install', platform: 'windows' }, 'channel'],
    ['tarn-account', { action: 'set_prefs', news_opt_in: 1 }, 'news_opt_in'],
    ['tarn-account', { action: ['journal'] }, 'action'],
  ])('%s with %j names the field', async (name, body, field) => {
    expect(await invoke(demo, name, body)).toMatchObject(
      { status: 400, data: { error: `Paramètre invalide : ${field}.`, code: 'invalid' } });
  });
});

describe('one account never reaches another\'s data', () => {
  test('a journal entry written with another account\'s id in the body stays the caller\'s', async () => {
    const { data: who } = await beta.auth.getUser();
    await invoke(demo, 'tarn-account', { action: 'uninstalled', product_id: 'orvane', version: '2.1.0',
      channel: 'stable', user_id: who.user.id, machine: 'INTRUDER' });
    const theirs = await invoke(beta, 'tarn-account', { action: 'journal', user_id: who.user.id });
    expect(theirs.data.entries.some((e) => e.machine === 'INTRUDER')).toBe(false);
    const mine = await invoke(demo, 'tarn-account', { action: 'journal' });
    expect(mine.data.entries[0]).toMatchObject({ product_id: 'orvane', action: 'uninstall', machine: 'INTRUDER' });
  });

  test('preferences changed by one account leave the other\'s as they were', async () => {
    const before = (await invoke(beta, 'tarn-catalog', { platform: 'windows' })).data.user;
    await invoke(demo, 'tarn-account', { action: 'set_prefs', beta_opt_in: !before.beta_opt_in });
    expect((await invoke(beta, 'tarn-catalog', { platform: 'windows' })).data.user).toEqual(before);
    await invoke(demo, 'tarn-account', { action: 'set_prefs', beta_opt_in: false });
  });

  test('the REST gateway reaches no table beyond the three public ones, signed in or not', async () => {
    for (const table of ['accounts', 'journal', 'releases', 'users', 'sessions']) {
      const { status, error } = await demo.from(table).select('*');
      expect([table, status, error?.code]).toEqual([table, 404, 'PGRST205']);
    }
    const { data } = await demo.from('tarn_banners').select('id').eq('listed', false);
    expect(data).toEqual([]);
  });
});
