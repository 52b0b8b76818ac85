// The maker's release desk (scripts/publish-release, scripts/withdraw-release) against a
// service of our own: a published release is what tarn-catalog offers and tarn-install
// serves; a version the program could not compare is refused; taking a release back offers
// the previous one again.
import crypto from 'node:crypto';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { invoke, makeClient, repoTop, startService } from './helpers.js';

let service;
let demo;
let work;

// A plugin package as the maker's build makes one: the bundle and its Info.plist, zipped.
function pluginPackage(name, version) {
  const dir = fs.mkdtempSync(path.join(work, 'pkg-'));
  const contents = path.join(dir, `${name}.vst3`, 'Contents');
  fs.mkdirSync(path.join(contents, 'x86_64-linux'), { recursive: true });
  execFileSync('python3', ['-c', `import plistlib,sys
open(sys.argv[1], 'wb').write(plistlib.dumps({'CFBundleName': sys.argv[2], 'CFBundleShortVersionString': sys.argv[3],
  'CFBundlePackageType': 'BNDL'}))`, path.join(contents, 'Info.plist'), name, version]);
  fs.writeFileSync(path.join(contents, 'x86_64-linux', `${name}.so`), crypto.randomBytes(4096));
  const file = path.join(work, `${name.toLowerCase()}-${version}.zip`);
  execFileSync('zip', ['-qr', file, `${name}.vst3`], { cwd: dir });
  return file;
}

function desk(script, args) {
  return spawnSync(path.join(repoTop, 'scripts', script), [...args, '--data', service.data], { encoding: 'utf8' });
}

const offered = async (platform, id) =>
  (await invoke(demo, 'tarn-catalog', { platform })).data.products.find((p) => p.id === id).stable;

beforeAll(async () => {
  service = await startService();
  work = fs.mkdtempSync(path.join(service.dir, 'work-'));
  demo = makeClient(service);
  const { error } = await demo.auth.signInWithPassword({ email: service.info.demo_email, password: service.info.demo_password });
  expect(error).toBeNull();
});
afterAll(async () => { await service?.stop(); });

describe('publishing a release', () => {
  test('the new version is offered on its platform only, and served with the digest of the file', async () => {
    const file = pluginPackage('Orvane', '2.2.0');
    const run = desk('publish-release', ['--product', 'orvane', '--version', '2.2.0', '--platform', 'windows',
      '--notes', 'Réglage « Halo » plus doux.', file]);
    expect(run.stderr).toBe('');
    expect(run.status).toBe(0);
    expect(JSON.parse(run.stdout).published).toMatchObject({ product: 'orvane', version: '2.2.0', platform: 'windows' });

    expect(await offered('windows', 'orvane')).toMatchObject({ version: '2.2.0', notes: ['Réglage « Halo » plus doux.'] });
    expect((await offered('macos', 'orvane')).version).toBe('2.1.0');

    const { status, data } = await invoke(demo, 'tarn-install',
      { product_id: 'orvane', channel: 'stable', action: 'update', platform: 'windows' });
    expect(status).toBe(200);
    const bytes = fs.readFileSync(file);
    expect(data).toMatchObject({ version: '2.2.0', size_bytes: bytes.length,
      sha256: crypto.createHash('sha256').update(bytes).digest('hex') });
    const served = Buffer.from(await (await fetch(data.url)).arrayBuffer());
    expect(served.equals(bytes)).toBe(true);
  });

  test.each([
    ['a version the program cannot compare', '2.3', /Version invalide/],
    ['a version with a prefix', 'v2.3.0', /Version invalide/],
    ['a version older than the one published', '2.0.9', /not newer/],
  ])('%s is refused and nothing changes', async (_, version, message) => {
    const before = await offered('windows', 'orvane');
    const run = desk('publish-release', ['--product', 'orvane', '--version', version, '--platform', 'windows',
      pluginPackage('Orvane', '2.3.0')]);
    expect(run.status).toBe(1);
    expect(run.stderr).toMatch(message);
    expect(await offered('windows', 'orvane')).toEqual(before);
  });

  test('a plugin package without a bundle is refused before anything is uploaded', async () => {
    const empty = path.join(work, 'empty.zip');
    fs.writeFileSync(path.join(work, 'readme.txt'), 'nothing here');
    execFileSync('zip', ['-qj', empty, path.join(work, 'readme.txt')]);
    const before = fs.readdirSync(path.join(service.data, 'releases')).sort();
    const run = desk('publish-release', ['--product', 'tilbec', '--version', '9.0.0', '--platform', 'windows', empty]);
    expect(run.status).toBe(1);
    expect(run.stderr).toMatch(/package refused/);
    expect(fs.readdirSync(path.join(service.data, 'releases')).sort()).toEqual(before);
  });

  test('withdrawing the release offers the previous one again', async () => {
    const run = desk('withdraw-release', ['--product', 'orvane', '--platform', 'windows']);
    expect(run.status).toBe(0);
    expect(JSON.parse(run.stdout)).toMatchObject({ withdrawn: { version: '2.2.0' }, offered: '2.1.0' });
    expect((await offered('windows', 'orvane')).version).toBe('2.1.0');
    const { data } = await invoke(demo, 'tarn-install',
      { product_id: 'orvane', channel: 'stable', action: 'install', platform: 'windows' });
    expect(data.version).toBe('2.1.0');
  });
});
