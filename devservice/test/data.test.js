// What lasts between starts: the development secrets, the accounts, the packages.
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, describe, expect, test } from 'vitest';
import { invoke, makeClient, repoTop, startService, uniqueEmail } from './helpers.js';

const started = [];
afterAll(async () => { for (const s of started) await s.stop(); });

describe('development secrets', () => {
  test('made once: a second run changes nothing; the anonymous key is signed with the token secret', async () => {
    const service = await startService();
    started.push(service);
    const dir = service.secrets;
    const names = ['jwt_secret', 'anon_key', 'update.key', 'update.pub', 'update.pub.b64'];
    const before = Object.fromEntries(names.map((n) => [n, fs.readFileSync(path.join(dir, n), 'utf8')]));
    execFileSync(path.join(repoTop, 'scripts', 'dev-secrets'), [dir]);
    for (const n of names) expect(fs.readFileSync(path.join(dir, n), 'utf8')).toBe(before[n]);

    const [header, payload, signature] = before.anon_key.trim().split('.');
    const expected = crypto.createHmac('sha256', before.jwt_secret.trim()).update(`${header}.${payload}`).digest('base64url');
    expect(signature).toBe(expected);
    expect(JSON.parse(Buffer.from(payload, 'base64url'))).toMatchObject({ role: 'anon' });
    expect(before.anon_key.trim()).toBe(service.info.anon_key);
    expect(Buffer.from(before['update.pub.b64'].trim(), 'base64').toString()).toBe(before['update.pub']);
    expect(before['update.pub.b64'].trim()).toHaveLength(152);
    expect(service.info.update_public_key).toBe(before['update.pub.b64'].trim());
  });
});

describe('a restart keeps the data folder', () => {
  test('accounts stay, and a package deleted from the disk is made again with the same digest', async () => {
    let service = await startService(['--instant-confirm']);
    const email = uniqueEmail('restart');
    const client = makeClient(service);
    expect((await client.auth.signUp({ email, password: 'restart-password' })).error).toBeNull();
    const before = (await invoke(client, 'tarn-install',
      { product_id: 'quentor', channel: 'stable', action: 'install', platform: 'windows' })).data;
    expect((await invoke(client, 'tarn-account', { action: 'installed', product_id: 'quentor', version: before.version,
      channel: 'stable', kind: 'install' })).status).toBe(200);
    await service.stop({ keep: true });
    fs.rmSync(path.join(service.data, 'releases', 'quentor-1.3.0.zip'));

    service = await startService([], { reuse: service });
    started.push(service);
    const again = makeClient(service);
    expect((await again.auth.signInWithPassword({ email, password: 'restart-password' })).error).toBeNull();
    const after = (await invoke(again, 'tarn-install',
      { product_id: 'quentor', channel: 'stable', action: 'install', platform: 'windows' })).data;
    expect(after.sha256).toBe(before.sha256);
    expect(after.size_bytes).toBe(before.size_bytes);
    const bytes = Buffer.from(await (await fetch(after.url)).arrayBuffer());
    expect(crypto.createHash('sha256').update(bytes).digest('hex')).toBe(before.sha256);
    // What the program reported placing before the restart is still there.
    const journal = await invoke(again, 'tarn-account', { action: 'journal' });
    expect(journal.data.entries.map((e) => [e.product_id, e.version, e.action])).toEqual([['quentor', before.version, 'install']]);
  });
});
