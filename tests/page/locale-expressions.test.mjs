// The language script's page expressions, taken from the script as shipped and evaluated in
// Debian's chromium on the fake Codex page (tests/locale/fake-codex.html).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
let server, origin, browser, script;

// A here-string of the script by its variable name.
const hereString = (name) => {
  const m = new RegExp(`\\$${name} = @'\\n([\\s\\S]*?)\\n'@`).exec(script);
  assert.ok(m, `no $${name} in the script`);
  return m[1];
};
const expression = (name, { options, key } = {}) => hereString(name)
  .replace('__COMMON__', hereString('PageHelpers'))
  .replace('__OPTIONS__', JSON.stringify(options ?? {}))
  .replace('__KEY__', JSON.stringify(key ?? ''));
const writeOptions = { inspectOnly: false, noBootstrap: false, patchAllExisting: true, readinessTimeoutMs: 5000 };
const CURRENT = 'statsig.cached.evaluations.1111';
const STALE = 'statsig.cached.evaluations.2222';

before(async () => {
  script = (await readFile(path.join(here, '../../src/locale/Enable-CodexI18nCurrentCache.ps1'), 'utf8')).replace(/^\uFEFF/, '');
  const page = await readFile(path.join(here, '../locale/fake-codex.html'));
  server = http.createServer((req, res) => res.writeHead(200, { 'content-type': 'text/html' }).end(page));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function fakeCodex(scenario) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${origin}/index.html?scenario=${scenario}`);
  return page;
}
const run = async (page, name, args) => JSON.parse(await page.evaluate(expression(name, args)));
const stored = (page, key) => page.evaluate((k) => {
  const wrapper = JSON.parse(localStorage.getItem(k));
  return { wrapper, payload: typeof wrapper.data === 'string' ? JSON.parse(wrapper.data) : wrapper.data };
}, key);

test('no entry and no context updates: the minimal payload with the layer at index 0', async () => {
  const page = await fakeCodex('empty');
  const r = await run(page, 'WriteExpression', { options: writeOptions });
  assert.equal(r.ok, true);
  assert.equal(r.payloadSource, 'minimal-bootstrap');
  assert.equal(r.currentKeyExisted, false);
  assert.equal(r.liveEnableI18n, true);
  const { wrapper, payload } = await stored(page, CURRENT);
  assert.equal(wrapper.source, 'Bootstrap');
  assert.equal(wrapper.stableID, 'stable-1');
  assert.equal(typeof wrapper.data, 'string');
  assert.equal(payload.response_format, 'init-v2');
  assert.deepEqual(payload.values['0'], { enable_i18n: true, locale_source: 'SYSTEM' });
  assert.deepEqual(payload.layer_configs['72216192'], { v: '0', r: 'codex-current-key', s: [], is_device_based: true });
  assert.equal(await page.evaluate(() => window.__exposures || 0), 0, 'no exposure logged');
  const verified = await run(page, 'VerifyExpression', { key: CURRENT });
  assert.equal(verified.ok, true);
  assert.equal((await run(page, 'VerifyExpression', { key: 'statsig.cached.evaluations.none' })).reason, 'cache-key-missing');
  await page.context().close();
});

test('an existing layer with the switch off and a locale source: only the switch changes', async () => {
  const page = await fakeCodex('existing-false');
  const before = await stored(page, CURRENT);
  const r = await run(page, 'WriteExpression', { options: writeOptions });
  assert.equal(r.ok, true);
  assert.equal(r.payloadSource, 'current-cache');
  assert.equal(r.cachedLocaleSource, 'EN');
  const after = await stored(page, CURRENT);
  before.payload.values['3'].enable_i18n = true;
  assert.deepEqual(after.payload, before.payload);
  assert.equal(after.wrapper.source, 'Network');
  assert.equal(typeof after.wrapper.data, 'string');
  await page.context().close();
});

test('a stored wrapper whose data is broken or null keeps its members; data stays in its form', async () => {
  for (const [name, data, asText] of [['unparsable text', 'not json{', true], ['null', null, false]]) {
    const page = await fakeCodex('empty');
    await page.evaluate(([k, d]) => localStorage.setItem(k, JSON.stringify(
      { source: 'Network', fullUserHash: 'h-1', note: 'theirs', data: d })), [CURRENT, data]);
    const r = await run(page, 'WriteExpression', { options: writeOptions });
    assert.equal(r.ok, true, name);
    const { wrapper, payload } = await stored(page, CURRENT);
    assert.equal(wrapper.source, 'Network', name);
    assert.equal(wrapper.fullUserHash, 'h-1', name);
    assert.equal(wrapper.note, 'theirs', name);
    assert.equal(typeof wrapper.data, asText ? 'string' : 'object', name);
    assert.deepEqual(payload.values['0'], { enable_i18n: true, locale_source: 'SYSTEM' }, name);
    await page.context().close();
  }
});

test('stale keys are patched too, and a page that never gets ready says so', async () => {
  const page = await fakeCodex('stale');
  const r = await run(page, 'WriteExpression', { options: writeOptions });
  assert.equal(r.ok, true);
  assert.deepEqual(r.staleKeys, [STALE]);
  assert.deepEqual(r.staleResults, { [STALE]: 'patched' });
  assert.equal((await stored(page, STALE)).payload.values['3'].enable_i18n, true);
  const again = await run(page, 'WriteExpression', { options: writeOptions });
  assert.deepEqual(again.staleResults, { [STALE]: 'already-true' });
  const snapshot = await run(page, 'SnapshotExpression', { options: { readinessTimeoutMs: 1000 } });
  assert.equal(snapshot.clientStatus, 'Ready');
  assert.deepEqual(snapshot.cacheKeys, [CURRENT, STALE]);
  await page.context().close();

  const stuck = await fakeCodex('never-ready');
  const failed = await run(stuck, 'WriteExpression', { options: { ...writeOptions, readinessTimeoutMs: 600 } });
  assert.deepEqual(failed, { ok: false, error: 'Statsig Client did not reach Ready before the timeout.' });
  await stuck.context().close();
});
