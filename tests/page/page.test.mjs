// The assistant page in Debian's chromium, served from a loopback server, with the program's side
// replaced by a stand-in whose answers each test controls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../src/frontend');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ico': 'image/x-icon' };
let server, origin, browser;

before(async () => {
  server = http.createServer(async (req, res) => {
    const name = path.basename(new URL(req.url, 'http://x').pathname) || 'index.html';
    try {
      const body = await readFile(path.join(root, name));
      res.writeHead(200, { 'content-type': types[path.extname(name)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// The stand-in: every call is recorded; an answer is a value, {reject: text}, 'hold' (the call
// stays pending until the test settles it with release(name, value)), or {byArg: {first
// argument: answer}}.
function standIn(answers) {
  const defaults = {
    Started: { version: '1.2.34', domain: 'www.veltrano.test', qqGroup: '123456' },
    ConnectionStatus: false, ClipboardAPIKey: '', CopyGroup: null, OpenGuide: null, FitWindow: null,
    Configure: '已连接。', CheckUpdate: { message: '当前没有可用的新版本。', available: false }, DownloadUpdate: '',
    GetToolStatus: { installed: false, installedVersion: '', bundledVersion: '0.9.11', modelCount: 0, canUseBundled: true,
      onlineVersion: '', onlineAvailable: false, message: '' },
    CheckToolUpdate: null, InstallTool: null, SetChinese: '已写入简体中文缓存并重新打开 Codex。',
    Checkup: [], CheckupRequest: { kind: 'live', level: 'ok', text: '实际请求成功：HTTP 200，首字节用时 80 毫秒。' },
    CheckupAction: '', UndoPlan: [], Undo: '',
    WslStatus: { reject: '这台电脑没有安装 WSL（找不到 wsl.exe）。' }, ConfigureWsl: null, CheckupWsl: null, UndoWsl: null,
  };
  window.__calls = [];
  window.__held = {};
  window.__answers = { ...defaults, ...answers };
  const api = {};
  for (const name of Object.keys(defaults)) {
    api[name] = (...args) => {
      window.__calls.push([name, args]);
      let answer = window.__answers[name];
      if (answer && answer.byArg) answer = answer.byArg[args[0]];
      if (answer === 'hold') return new Promise((resolve, reject) => { (window.__held[name] ||= []).push({ resolve, reject }); });
      if (answer && answer.reject) return Promise.reject(answer.reject);
      return Promise.resolve(answer);
    };
  }
  window.veltrano = api;
}

async function openPage(answers = {}) {
  const page = await browser.newPage({ viewport: { width: 720, height: 720 } });
  await page.addInitScript(standIn, answers);
  await page.goto(`${origin}/index.html`);
  return page;
}

const calls = (page, name) => page.evaluate((n) => window.__calls.filter(([c]) => c === n).map(([, a]) => a), name);
const release = (page, name, value, ok = true) =>
  page.evaluate(([n, v, good]) => { const p = window.__held[n].shift(); good ? p.resolve(v) : p.reject(v); }, [name, value, ok]);
const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
const isOpen = (page, id) => page.evaluate((i) => document.getElementById(i).open, id);

test('clipboard fill and the three things that prevent it', async () => {
  const page = await openPage({ ClipboardAPIKey: 'sk-clipboard-0001' });
  await page.waitForFunction(() => document.getElementById('key').value === 'sk-clipboard-0001');
  assert.equal(await page.isVisible('#clipboard-notice'), true);

  // Typing first: the field is not empty, so nothing is filled.
  await page.fill('#key', 'typed');
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await settle(page);
  assert.equal(await page.inputValue('#key'), 'typed');
  assert.equal(await page.isVisible('#clipboard-notice'), false);

  // An open dialog prevents it.
  await page.fill('#key', '');
  await page.evaluate(() => document.getElementById('key-help-dialog').showModal());
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await settle(page);
  assert.equal(await page.inputValue('#key'), '');
  await page.evaluate(() => document.getElementById('key-help-dialog').close());

  // A key that arrives after the window lost focus again is dropped.
  await page.evaluate(() => { window.__answers.ClipboardAPIKey = 'hold'; window.dispatchEvent(new Event('focus')); });
  await page.waitForFunction(() => (window.__held.ClipboardAPIKey || []).length === 1);
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await release(page, 'ClipboardAPIKey', 'sk-clipboard-0002');
  await settle(page);
  assert.equal(await page.inputValue('#key'), '');
  await page.close();
});

test('empty key on an unconnected Codex opens the key help without calling Configure', async () => {
  const page = await openPage();
  await page.waitForFunction(() => !document.getElementById('submit').disabled);
  await page.click('#submit');
  await page.waitForFunction(() => document.getElementById('key-help-dialog').open);
  assert.deepEqual(await calls(page, 'Configure'), []);
  assert.equal(await isOpen(page, 'connection-result'), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'key-help-close');
  await page.close();

  // A connected Codex sends the empty text, so the saved key is used.
  const connected = await openPage({ ConnectionStatus: true });
  await connected.waitForFunction(() => document.getElementById('connection-text').textContent === '已配置 Veltrano');
  await connected.click('#switch-gpt62');
  await connected.waitForFunction(() => document.getElementById('connection-result').open);
  assert.deepEqual(await calls(connected, 'Configure'), [['codex-gpt62', '']]);
  assert.equal(await connected.textContent('#connection-result-title'), '连接成功');
  await connected.close();
});

test('a rejected key opens the key help for Codex but the result dialog for Claude', async () => {
  const rejected = 'Veltrano 没有识别这个密钥。请从本站的 API 密钥页重新复制完整密钥。\n客户端配置没有改动。';
  const page = await openPage({ Configure: { reject: rejected } });
  await page.waitForFunction(() => !document.getElementById('submit').disabled);
  await page.fill('#key', 'sk-wrong-000001');
  await page.click('#submit');
  await page.waitForFunction(() => document.getElementById('key-help-dialog').open);
  assert.equal(await isOpen(page, 'connection-result'), false);
  await page.click('#key-help-close');

  await page.click('#tab-claude');
  await page.fill('#key', 'sk-wrong-000001');
  await page.click('#submit');
  await page.waitForFunction(() => document.getElementById('connection-result').open);
  assert.equal(await page.textContent('#connection-result-title'), '连接失败');
  assert.equal(await page.textContent('#connection-result-message'), rejected);
  assert.equal(await page.getAttribute('#connection-result-message', 'data-state'), 'error');
  assert.deepEqual((await calls(page, 'Configure')).map(([c]) => c), ['codex', 'claude-code']);
  await page.close();
});

test('a late Codex answer after switching to Claude changes nothing on screen', async () => {
  const page = await openPage({ ConnectionStatus: { byArg: { codex: 'hold', 'claude-code': true } } });
  await page.waitForFunction(() => (window.__held.ConnectionStatus || []).length === 1);
  await page.click('#tab-claude');
  await page.waitForFunction(() => document.getElementById('connection-text').textContent === '已配置 Veltrano');
  await release(page, 'ConnectionStatus', false);
  await settle(page);
  assert.equal(await page.textContent('#connection-text'), '已配置 Veltrano');
  assert.equal(await page.getAttribute('#connection-card', 'data-state'), 'connected');
  assert.equal(await page.textContent('#connection-label'), 'Claude 状态');
  assert.equal(await page.getAttribute('#key', 'placeholder'), '请粘贴 API 密钥页面 Claude 分组的 API Key');
  assert.equal(await page.textContent('#submit'), '一键连接 Claude');
  assert.equal(await page.isVisible('#switch-gpt62'), false);
  await page.close();
});

test('a failed start-up shows its error and no button reacts', async () => {
  const page = await openPage({ Started: { reject: 'boom' } });
  await page.waitForFunction(() => !document.getElementById('result').hidden);
  assert.equal(await page.textContent('#result'), '接入助手没有完成启动，请关闭后重新打开。');
  assert.equal(await page.isDisabled('#submit'), true);
  await page.click('#copy-group');
  await page.click('[data-guide="help"]');
  await page.evaluate(() => document.getElementById('configure').requestSubmit());
  await settle(page);
  const names = await page.evaluate(() => window.__calls.map(([n]) => n));
  assert.deepEqual(names, ['Started']);
  await page.close();
});

test('an unchanged page height sends no second FitWindow', async () => {
  const page = await openPage();
  await page.waitForFunction(() => window.__calls.some(([n]) => n === 'FitWindow'));
  await page.evaluate(() => window.dispatchEvent(new Event('resize')));
  await settle(page);
  const fits = await calls(page, 'FitWindow');
  assert.equal(fits.length, 1);
  assert.ok(Number.isInteger(fits[0][0]) && fits[0][0] > 300, `height ${fits[0][0]}`);
  // A taller page sends the new height.
  await page.evaluate(() => { document.getElementById('result').hidden = false; document.getElementById('result').textContent = 'x\ny\nz'; });
  await page.waitForFunction(() => window.__calls.filter(([n]) => n === 'FitWindow').length === 2);
  await page.close();
});

test('while one operation runs, another does not start', async () => {
  const page = await openPage({ Configure: 'hold' });
  await page.waitForFunction(() => !document.getElementById('submit').disabled);
  await page.fill('#key', 'sk-veltrano-0001');
  await page.click('#submit');
  await page.waitForFunction(() => (window.__held.Configure || []).length === 1);
  assert.equal(await page.textContent('#submit'), '正在连接…');
  assert.equal(await page.isDisabled('#switch-gpt62'), true);
  await page.click('#copy-group');
  await page.click('#tab-claude');
  await settle(page);
  assert.deepEqual(await calls(page, 'CopyGroup'), []);
  assert.equal(await page.getAttribute('#tab-codex', 'aria-selected'), 'true');
  await release(page, 'Configure', '已连接 Veltrano。');
  await page.waitForFunction(() => document.getElementById('connection-result').open);
  assert.equal(await page.textContent('#submit'), '一键连接 Codex');
  assert.equal(await page.inputValue('#key'), '');
  await page.click('#connection-result-close');
  await page.click('#copy-group');
  await page.waitForFunction(() => document.getElementById('result').textContent === '已复制 QQ 群号 123456。');
  await page.close();
});

test('update buttons: the download button follows the last check, a cancelled save ends silently', async () => {
  const page = await openPage({ CheckUpdate: 'hold', DownloadUpdate: 'hold' });
  const hidden = () => page.evaluate(() => document.getElementById('download').hidden);
  const result = () => page.evaluate(() => { const r = document.getElementById('result'); return r.hidden ? null : r.textContent; });
  assert.equal(await hidden(), true);

  await page.click('#check');
  assert.equal(await result(), '正在检查 Veltrano 更新…');
  await release(page, 'CheckUpdate', { message: '发现 1.2.35，可下载校验后的新版。', available: true });
  await settle(page);
  assert.equal(await hidden(), false);
  assert.equal(await result(), '发现 1.2.35，可下载校验后的新版。');

  await page.click('#download');
  assert.equal(await result(), '请选择保存位置，然后等待下载和校验…');
  await release(page, 'DownloadUpdate', '');  // the user cancelled the save dialog
  await settle(page);
  assert.equal(await result(), null, 'no text and the box hidden');

  await page.click('#check');
  assert.equal(await hidden(), true, 'hidden while checking');
  await release(page, 'CheckUpdate', '无法获取更新，请稍后重试或打开下载页', false);
  await settle(page);
  assert.equal(await hidden(), true, 'a failed check leaves it hidden');
  assert.equal(await result(), '无法获取更新，请稍后重试或打开下载页');
  assert.deepEqual(await calls(page, 'DownloadUpdate'), [[]]);
  await page.close();
});

// The tools dialog.
const toolStatus = (over = {}) => ({ installed: false, installedVersion: '', bundledVersion: '0.9.11', modelCount: 0,
  canUseBundled: true, onlineVersion: '', onlineAvailable: false, message: '', ...over });
const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const hidden = (page, id) => page.evaluate((i) => document.getElementById(i).hidden, id);
async function openTool(page, kind) {
  await page.click(`[data-tool="${kind}"]`);
  await settle(page);
}

test('the tool dialog shows the local and built-in versions and the buttons they allow', async () => {
  const cases = [
    { kind: 'image', status: toolStatus(), installed: '未导入', included: 'V0.9.11', bundle: '安装内置版',
      bundleHidden: false, placeholder: '粘贴画图分组的密钥', required: true },
    { kind: 'image', status: toolStatus({ installed: true, installedVersion: '1.2.0', canUseBundled: false }),
      installed: 'V1.2.0', included: 'V0.9.11', bundle: '使用内置包', bundleHidden: true, placeholder: '留空会保留原画图密钥',
      required: false },
    { kind: 'models', status: toolStatus({ bundledVersion: '1.0.3', modelCount: 10, installed: true }),
      installed: '已导入 · 版本未知', included: 'V1.0.3 · 10 个模型', bundle: '使用内置包', bundleHidden: false },
  ];
  for (const c of cases) {
    const page = await openPage({ GetToolStatus: c.status });
    await openTool(page, c.kind);
    assert.deepEqual(await calls(page, 'GetToolStatus'), [[c.kind]], c.kind);
    assert.equal(await text(page, 'tool-installed'), c.installed);
    assert.equal(await text(page, 'tool-included'), c.included);
    assert.equal(await text(page, 'tool-latest'), '未查询');
    assert.equal(await text(page, 'tool-bundle'), c.bundle);
    assert.equal(await hidden(page, 'tool-bundle'), c.bundleHidden);
    assert.equal(await hidden(page, 'tool-online'), true);
    assert.equal(await hidden(page, 'image-key-section'), c.kind !== 'image');
    if (c.kind === 'image') {
      assert.equal(await page.getAttribute('#image-key', 'placeholder'), c.placeholder);
      assert.equal(await page.evaluate(() => document.getElementById('image-key').required), c.required);
    }
    await page.close();
  }
});

test('the online check blanks the online entry first, and a failed check leaves it blank', async () => {
  const page = await openPage({ CheckToolUpdate: 'hold' });
  await openTool(page, 'image');
  await page.click('#tool-update');
  await settle(page);
  await release(page, 'CheckToolUpdate', toolStatus({ onlineVersion: '0.9.12', onlineAvailable: true, message: '发现新版 V0.9.12。' }));
  await settle(page);
  assert.equal(await text(page, 'tool-latest'), 'V0.9.12');
  assert.equal(await text(page, 'tool-online'), '安装 V0.9.12');
  assert.equal(await hidden(page, 'tool-online'), false);
  assert.equal(await text(page, 'tool-result'), '发现新版 V0.9.12。');

  await page.click('#tool-update');
  await settle(page);
  assert.equal(await text(page, 'tool-latest'), '未查询', 'blank while the check runs');
  assert.equal(await hidden(page, 'tool-online'), true);
  await release(page, 'CheckToolUpdate', '暂时无法查询官网版本。请稍后重试，或继续使用内置包。', false);
  await settle(page);
  assert.equal(await text(page, 'tool-latest'), '未查询');
  assert.equal(await hidden(page, 'tool-online'), true);
  assert.equal(await page.getAttribute('#tool-result', 'data-state'), 'error');
  await page.close();
});

test('installing: the key is required for a new image tool, passed once, and Escape waits for the end', async () => {
  const page = await openPage({ InstallTool: 'hold' });
  await openTool(page, 'image');
  await page.click('#tool-bundle');
  await settle(page);
  assert.deepEqual(await calls(page, 'InstallTool'), [], 'the empty required key stops the submit');

  await page.fill('#image-key', 'sk-veltrano-image-demo');
  await page.click('#tool-bundle');
  await settle(page);
  assert.deepEqual(await calls(page, 'InstallTool'), [['image', 'bundled', 'sk-veltrano-image-demo']]);
  assert.equal(await page.inputValue('#image-key'), '');
  // Chromium lets a dialog's cancel be prevented once without a user action in between; the third
  // Escape would close it.
  for (let i = 0; i < 3; i++) await page.keyboard.press('Escape');
  await settle(page);
  assert.equal(await isOpen(page, 'tool-panel'), true, 'Escape while installing');
  assert.equal(await page.getAttribute('#tool-close', 'aria-disabled'), 'true');

  await release(page, 'InstallTool', { status: toolStatus({ installed: true, installedVersion: '0.9.11' }),
    message: '绘图工具 V0.9.11 已安装。' });
  await settle(page);
  assert.equal(await text(page, 'tool-installed'), 'V0.9.11');
  assert.equal(await text(page, 'tool-result'), '绘图工具 V0.9.11 已安装。');
  assert.equal(await page.getAttribute('#tool-result', 'data-state'), 'ok');
  await page.keyboard.press('Escape');
  await settle(page);
  assert.equal(await isOpen(page, 'tool-panel'), false);
  await page.close();
});

test('the Chinese confirmation: no status read, the button hides after success and returns on reopening', async () => {
  const page = await openPage({ SetChinese: 'hold' });
  await openTool(page, 'locale');
  assert.deepEqual(await calls(page, 'GetToolStatus'), []);
  assert.equal(await text(page, 'tool-title'), '设为简体中文');
  assert.equal(await hidden(page, 'locale-actions'), false);
  assert.equal(await hidden(page, 'tool-form'), true);
  await page.click('#locale-confirm');
  await settle(page);
  assert.equal(await text(page, 'locale-confirm'), '正在设置…');
  await release(page, 'SetChinese', '已写入简体中文缓存并重新打开 Codex。');
  await settle(page);
  assert.equal(await hidden(page, 'locale-confirm'), true);
  assert.equal(await text(page, 'locale-confirm'), '确认设为简体中文');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tool-close');
  assert.equal(await text(page, 'tool-result'), '已写入简体中文缓存并重新打开 Codex。');
  await page.click('#tool-close');
  await openTool(page, 'locale');
  assert.equal(await hidden(page, 'locale-confirm'), false);
  await page.close();
});

const findings = [
  { kind: 'config', level: 'ok', text: 'config.toml 指向 Veltrano，模型 gpt-6.2-sol。', file: '/home/u/.codex/config.toml' },
  { kind: 'variable', level: 'problem', text: '用户环境变量 OPENAI_BASE_URL=https://x：会把 Codex 自带的服务商指向其他地址。',
    action: { id: 'remove-variable:OPENAI_BASE_URL', label: '移除 OPENAI_BASE_URL' } },
  { kind: 'reopen-terminals', level: 'warning', text: '请关闭后重新打开。' },
];

test('focus goes back to the button that opened a dialog, and tabs stay put while busy', async () => {
  const page = await openPage({ Configure: 'hold' });
  await settle(page);
  await page.fill('#key', 'sk-veltrano-0001');
  await page.focus('#submit');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => (window.__held.Configure || []).length === 1);
  await page.focus('#tab-codex');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-codex', 'arrows while busy');
  assert.equal(await page.getAttribute('#tab-codex', 'aria-selected'), 'true');
  await release(page, 'Configure', '已连接 Veltrano。');
  await page.waitForFunction(() => document.getElementById('connection-result').open);
  await page.keyboard.press('Escape');
  await settle(page);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'submit');
  await page.close();
});

test('the check-up: findings by level, an action re-checks, and Escape waits for a running action', async () => {
  const page = await openPage({ Checkup: findings, CheckupAction: 'hold' });
  await settle(page);
  await page.click('#checkup-open');
  await settle(page);
  assert.equal(await isOpen(page, 'checkup-panel'), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'checkup-close');
  assert.deepEqual(await calls(page, 'Checkup'), [['codex']]);
  assert.deepEqual(await page.$$eval('#checkup-findings h3', (hs) => hs.map((h) => h.textContent)),
    ['需要处理（1）', '提醒（1）', '正常（1）']);
  assert.equal(await page.textContent('#checkup-findings li[data-level="ok"] .file'), '/home/u/.codex/config.toml');

  await page.click('#checkup-findings button[data-action]');
  await settle(page);
  assert.deepEqual(await calls(page, 'CheckupAction'), [['codex', 'remove-variable:OPENAI_BASE_URL']]);
  await page.keyboard.press('Escape');
  await settle(page);
  assert.equal(await isOpen(page, 'checkup-panel'), true, 'Escape while the action runs');
  assert.equal(await page.getAttribute('#checkup-close', 'aria-disabled'), 'true');
  await release(page, 'CheckupAction', '已从用户环境变量中移除 OPENAI_BASE_URL。');
  await settle(page);
  assert.equal(await text(page, 'checkup-result'), '已从用户环境变量中移除 OPENAI_BASE_URL。');
  assert.equal((await calls(page, 'Checkup')).length, 2, 'checked again after the action');
  await page.keyboard.press('Escape');
  await settle(page);
  assert.equal(await isOpen(page, 'checkup-panel'), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'checkup-open');
  await page.close();
});

test('the live request shows a refusal as an error, and undo runs only after its confirm step', async () => {
  const page = await openPage({
    CheckupRequest: { kind: 'live', level: 'problem', text: '网关拒绝了实际请求：HTTP 403' },
    UndoPlan: ['/home/u/.claude/settings.json', '/home/u/.claude.json'], Undo: '已撤销上次连接：',
  });
  await settle(page);
  await page.click('#tab-claude');
  await page.click('#checkup-open');
  await settle(page);
  assert.equal(await text(page, 'checkup-title'), '连接体检 · Claude');
  await page.click('#checkup-live');
  await settle(page);
  assert.deepEqual(await calls(page, 'CheckupRequest'), [['claude-code']]);
  assert.equal(await text(page, 'checkup-result'), '网关拒绝了实际请求：HTTP 403');
  assert.equal(await page.getAttribute('#checkup-result', 'data-state'), 'error');

  await page.click('#checkup-undo');
  await settle(page);
  assert.equal(await hidden(page, 'checkup-confirm'), false);
  assert.deepEqual(await page.$$eval('#checkup-undo-list li', (ls) => ls.map((l) => l.textContent)),
    ['/home/u/.claude/settings.json', '/home/u/.claude.json']);
  await page.click('#checkup-undo-cancel');
  assert.equal(await hidden(page, 'checkup-confirm'), true);
  assert.deepEqual(await calls(page, 'Undo'), []);
  await page.click('#checkup-undo');
  await settle(page);
  await page.click('#checkup-undo-confirm');
  await settle(page);
  assert.deepEqual(await calls(page, 'Undo'), [['claude-code']]);
  assert.equal(await text(page, 'checkup-result'), '已撤销上次连接：');
  assert.equal(await hidden(page, 'checkup-confirm'), true);
  await page.close();
});

test('a successful connect offers the check-up; a failed one does not', async () => {
  const page = await openPage({ Configure: { byArg: { codex: '已连接。', 'claude-code': { reject: '密钥无效' } } } });
  await settle(page);
  await page.fill('#key', 'sk-veltrano-gpt-demo');
  await page.click('#submit');
  await settle(page);
  assert.equal(await isOpen(page, 'connection-result'), true);
  assert.equal(await hidden(page, 'connection-result-checkup'), false);
  await page.click('#connection-result-checkup');
  await settle(page);
  assert.equal(await isOpen(page, 'connection-result'), false);
  assert.equal(await isOpen(page, 'checkup-panel'), true);
  assert.deepEqual(await calls(page, 'Checkup'), [['codex']]);
  await page.click('#checkup-close');
  await page.click('#tab-claude');
  await page.fill('#key', 'sk-veltrano-claude-demo');
  await page.click('#submit');
  await settle(page);
  assert.equal(await text(page, 'connection-result-title'), '连接失败');
  assert.equal(await hidden(page, 'connection-result-checkup'), true);
  await page.close();
});

test('WSL: each distribution with its state, the ticked ones connected after Windows, a line per place', async () => {
  const clients = (codex) => ({ codex: { connected: codex }, 'claude-code': { connected: false } });
  const page = await openPage({
    WslStatus: [
      { name: 'Ubuntu', state: 'running', why: '', clients: clients(true) },
      { name: '我的 Debian', state: 'stopped', why: '', clients: clients(false) },
      { name: 'docker-desktop', state: 'unusable', why: '这是 Docker Desktop 自己使用的发行版', clients: clients(false) },
    ],
    ConfigureWsl: { byArg: { codex: { place: 'x', exitStatus: 0, message: '已连接 Veltrano。' } } },
    CheckupWsl: { place: 'Ubuntu', exitStatus: 0, message: '', document: { findings: [{ kind: 'config', level: 'ok', text: '配置完整' }] } },
  });
  await settle(page);
  assert.equal(await hidden(page, 'wsl'), false);
  const rows = await page.$$eval('#wsl-list li', (items) => items.map((li) => [li.querySelector('label').textContent,
    li.querySelector('input').disabled, li.querySelector('span').textContent]));
  assert.deepEqual(rows, [['Ubuntu', false, '已配置 Veltrano'], ['我的 Debian', false, '未运行，连接时会先启动它（需要几秒）'],
    ['docker-desktop', true, '不可用：这是 Docker Desktop 自己使用的发行版']]);
  await page.check('#wsl-list li:nth-child(2) input');
  await page.fill('#key', 'sk-veltrano-gpt-demo');
  await page.click('#submit');
  await settle(page);
  assert.deepEqual(await calls(page, 'ConfigureWsl'), [['codex', 'sk-veltrano-gpt-demo', '我的 Debian']]);
  assert.equal(await text(page, 'connection-result-message'), 'Windows：已连接。\n\nWSL 我的 Debian：已连接 Veltrano。');
  assert.equal(await page.isChecked('#wsl-list li:nth-child(2) input'), true, 'the choice stays');
  await page.click('#connection-result-close');

  // A place that fails is named, and Windows' line still stands.
  await page.evaluate(() => { window.__answers.ConfigureWsl = { place: 'x', exitStatus: 1, message: 'WSL 发行版“我的 Debian”在 60 秒内没有响应。' }; });
  await page.fill('#key', 'sk-veltrano-gpt-demo');
  await page.click('#submit');
  await settle(page);
  assert.equal(await text(page, 'connection-result-title'), '连接失败');
  assert.match(await text(page, 'connection-result-message'), /^Windows：已连接。\n\nWSL 我的 Debian：WSL 发行版“我的 Debian”在 60 秒内没有响应。$/);
  await page.click('#connection-result-close');

  // The check-up and undo cover the distribution where Codex is connected.
  await page.click('#checkup-open');
  await settle(page);
  assert.deepEqual(await calls(page, 'CheckupWsl'), [['codex', 'Ubuntu']]);
  assert.match(await page.textContent('#checkup-findings'), /WSL Ubuntu配置完整/);
  await page.close();
});

test('OpenCode: a third tab reached by the arrow keys, connecting with either key, clean under axe-core', async () => {
  const page = await openPage({ ConnectionStatus: { byArg: { codex: false, 'claude-code': false, opencode: true } } });
  await settle(page);
  await page.focus('#tab-codex');
  await page.keyboard.press('ArrowLeft');
  await settle(page);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-opencode', 'the arrows wrap round three tabs');
  assert.equal(await page.getAttribute('#tab-opencode', 'aria-selected'), 'true');
  assert.equal(await text(page, 'connection-label'), 'OpenCode 状态');
  assert.equal(await text(page, 'connection-text'), '已配置 Veltrano');
  assert.equal(await text(page, 'key-label'), 'GPT 或 Claude 分组 API 密钥');
  assert.equal(await hidden(page, 'codex-tools'), true);
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-codex');
  await page.keyboard.press('End');
  await settle(page);
  await page.click('#submit');
  await settle(page);
  assert.deepEqual(await calls(page, 'Configure'), [], 'no call without a key');
  assert.match(await text(page, 'connection-result-message'), /GPT 或 Claude 分组 API Key/);
  await page.click('#connection-result-close');
  await page.fill('#key', 'sk-veltrano-claude-demo');
  await page.click('#submit');
  await settle(page);
  assert.deepEqual(await calls(page, 'Configure'), [['opencode', 'sk-veltrano-claude-demo']]);
  await page.click('#connection-result-close');
  await page.addScriptTag({ path: path.resolve(root, '../../node_modules/axe-core/axe.min.js') });
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
  assert.deepEqual(violations, []);
  await page.close();
});
