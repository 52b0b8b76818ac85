// The maker's documents: the signed update manifest checked by the real minisign tool, the
// installers and plugin archives as the host receives them, the return pages.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { invoke, makeClient, startService } from './helpers.js';

let service;
let work;

beforeAll(async () => {
  service = await startService(['--program-version', '0.3.0']);
  work = fs.mkdtempSync(path.join(service.dir, 'work-'));
});
afterAll(async () => { await service?.stop(); });

async function download(url, name) {
  const res = await fetch(url);
  expect(res.status).toBe(200);
  const file = path.join(work, name);
  fs.writeFileSync(file, Buffer.from(await res.arrayBuffer()));
  return file;
}

describe('program update', () => {
  test('latest-release document', async () => {
    const res = await fetch(`${service.url}/tarn/latest-windows.json?t=${Math.floor(Date.now() / 1000)}`);
    const doc = await res.json();
    expect(doc.version).toBe('0.3.0');
    expect(doc.url).toBe(`${service.url}/tarn/`);
    expect(doc.notes.fr.length).toBeGreaterThan(0);
    expect(doc.notes.en.length).toBe(doc.notes.fr.length);
  });

  test.each(['windows-x86_64', 'linux-x86_64'])('the %s manifest signs a real installer that minisign -V accepts', async (target) => {
    const manifest = await (await fetch(`${service.url}/tarn/update-${target}.json`)).json();
    expect(manifest.version).toBe('0.3.0');
    expect(Date.parse(manifest.pub_date)).not.toBeNaN();
    const entry = manifest.platforms[target];
    const installer = await download(entry.url, `installer-${target}.exe`);
    fs.writeFileSync(`${installer}.minisig`, entry.signature);

    // The program's form of the key decodes to the two-line public-key file.
    const pubText = Buffer.from(service.info.update_public_key, 'base64').toString();
    expect(pubText).toBe(fs.readFileSync(path.join(service.secrets, 'update.pub'), 'utf8'));
    const pubFile = path.join(work, 'update.pub');
    fs.writeFileSync(pubFile, pubText);
    const ok = spawnSync('minisign', ['-V', '-m', installer, '-p', pubFile], { encoding: 'utf8' });
    expect(ok.status, ok.stderr).toBe(0);
    expect(ok.stdout).toContain('Signature and comment signature verified');

    // One changed byte and minisign refuses it.
    const bytes = fs.readFileSync(installer);
    bytes[bytes.length - 1] ^= 1;
    fs.writeFileSync(installer, bytes);
    expect(spawnSync('minisign', ['-V', '-m', installer, '-p', pubFile]).status).not.toBe(0);
  });

  test('an unknown target has no manifest', async () => {
    expect((await fetch(`${service.url}/tarn/update-haiku-m68k.json`)).status).toBe(404);
  });
});

describe('release packages', () => {
  let client;
  beforeAll(async () => {
    client = makeClient(service);
    await client.auth.signInWithPassword({ email: service.info.demo_email, password: service.info.demo_password });
  });

  test('a plugin archive holds the bundle with its Info.plist carrying the release version', async () => {
    const { data } = await invoke(client, 'tarn-install',
      { product_id: 'keld-mora', channel: 'stable', action: 'install', platform: 'windows' });
    const archive = await download(data.url, 'keld-mora.zip');
    const listing = execFileSync('unzip', ['-Z1', archive], { encoding: 'utf8' }).trim().split('\n');
    expect(listing).toContain('Keld Mora.vst3/Contents/Info.plist');
    expect(listing.some((e) => e.startsWith('Keld Mora.vst3/Contents/x86_64-win/'))).toBe(true);
    const plist = execFileSync('unzip', ['-p', archive, 'Keld Mora.vst3/Contents/Info.plist']);
    const version = execFileSync('python3', ['-c',
      'import plistlib,sys; print(plistlib.loads(sys.stdin.buffer.read())["CFBundleShortVersionString"])'],
    { input: plist, encoding: 'utf8' }).trim();
    expect(version).toBe(data.version);
  });

  test('an app installer runs silently and exits 0; an unknown switch fails', async () => {
    const { data } = await invoke(client, 'tarn-install',
      { product_id: 'pelagio', channel: 'stable', action: 'install', platform: 'windows' });
    const installer = await download(data.url, 'pelagio-setup.exe');
    fs.chmodSync(installer, 0o755);
    const run = spawnSync(installer, ['/SILENT', '/NORESTART', '/SUPPRESSMSGBOXES'], { encoding: 'utf8' });
    expect(run.status).toBe(0);
    expect(run.stdout).toContain('Pelagio 1.5.0 installed');
    expect(spawnSync(installer, ['/WHATEVER']).status).toBe(2);
  });
});

describe('return pages', () => {
  test.each([
    ['tarn/connexion/', 'mervantotarn://auth'],
    ['tarn/compte-confirme/', 'mervantotarn://confirmed'],
    ['tarn/mot-de-passe/', 'mervantotarn://reset'],
    ['en/tarn/sign-in/', 'mervantotarn://auth'],
    ['en/tarn/account-confirmed/', 'mervantotarn://confirmed'],
    ['en/tarn/new-password/', 'mervantotarn://reset'],
  ])('%s hands its query over to %s', async (page, deepLink) => {
    const res = await fetch(`${service.url}/${page}?code=abc-123`);
    expect(res.status).toBe(200);
    const html = await res.text();
    expect(html).toContain(`href="${deepLink}?code=abc-123"`);
    expect(html).toContain(`var t='${deepLink}'`);
    expect(html).toContain(page.startsWith('en/') ? 'lang="en"' : 'lang="fr"');
  });

  test('query values are escaped in the page', async () => {
    const html = await (await fetch(`${service.url}/tarn/connexion/?error_description=${encodeURIComponent('"><script>x</script>')}`)).text();
    expect(html).not.toContain('<script>x</script>');
  });
});

describe('apps\' latest-version documents', () => {
  test('JSON and appcast forms', async () => {
    expect(await (await fetch(`${service.url}/apps/pelagio/latest.json`)).json()).toEqual({ latest: '1.5.0' });
    const xml = await (await fetch(`${service.url}/apps/quillon/appcast.xml`)).text();
    expect(xml).toContain('<sparkle:shortVersionString>1.8.0</sparkle:shortVersionString>');
    expect((await fetch(`${service.url}/apps/unknown/latest.json`)).status).toBe(404);
  });
});
