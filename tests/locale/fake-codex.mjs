// The Codex desktop client as the locale script meets it: Debian's chromium (headless) showing the
// fake Codex page, behind a small proxy on the debugging port the script chose. The proxy lists
// the page as "app://-/index.html", which chromium cannot serve itself, and passes the page's
// WebSocket through untouched.
// Usage: node fake-codex.mjs PORT PROFILE_DIR SCENARIO   (prints "ready" once it serves)
// FAKE_CODEX_EXTRA_TARGETS (types, comma-separated, e.g. "service_worker,page") lists that many more
// targets ahead of the page, as a desktop client with a service worker or a second window does.
import http from 'node:http';
import net from 'node:net';
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [listenPort, profile, scenario] = [Number(process.argv[2]), process.argv[3], process.argv[4] || 'empty'];
const here = path.dirname(fileURLToPath(import.meta.url));
const page = await readFile(path.join(here, 'fake-codex.html'));

const site = http.createServer((req, res) => res.writeHead(200, { 'content-type': 'text/html' }).end(page));
await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
const pageUrl = `http://127.0.0.1:${site.address().port}/index.html?scenario=${scenario}`;

const chrome = spawn('/usr/bin/chromium', ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0', `--user-data-dir=${profile}`, pageUrl],
{ stdio: ['ignore', 'ignore', 'pipe'] });
const stop = () => { chrome.kill('SIGKILL'); process.exit(0); };
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
chrome.on('exit', () => process.exit(1));
const chromePort = await new Promise((resolve) => {
  let seen = '';
  chrome.stderr.on('data', (chunk) => {
    seen += chunk;
    const m = /DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//.exec(seen);
    if (m) resolve(Number(m[1]));
  });
});

function extraTargets() {
  const types = (process.env.FAKE_CODEX_EXTRA_TARGETS || '').split(',').filter(Boolean);
  return types.map((type, i) => ({
    id: `EXTRA${i}`, type, title: `extra ${type}`, url: `app://-/extra-${i}.html`,
    webSocketDebuggerUrl: `ws://127.0.0.1:${listenPort}/devtools/page/EXTRA${i}`,
  }));
}

const proxy = http.createServer(async (req, res) => {
  try {
    const answer = await fetch(`http://127.0.0.1:${chromePort}${req.url}`);
    let body = await answer.text();
    if (req.url.startsWith('/json')) {
      const targets = JSON.parse(body).map((t) => (t.type === 'page' && t.url.startsWith(pageUrl.split('?')[0])
        ? { ...t, url: 'app://-/index.html',
          webSocketDebuggerUrl: t.webSocketDebuggerUrl.replace(`:${chromePort}/`, `:${listenPort}/`) }
        : t));
      body = JSON.stringify([...extraTargets(), ...targets]);
    }
    res.writeHead(answer.status, { 'content-type': 'application/json' }).end(body);
  } catch {
    res.writeHead(502).end();
  }
});
proxy.on('upgrade', (req, socket, head) => {
  const upstream = net.connect(chromePort, '127.0.0.1', () => {
    const lines = [`${req.method} ${req.url} HTTP/1.1`];
    for (let i = 0; i < req.rawHeaders.length; i += 2) {
      const name = req.rawHeaders[i];
      lines.push(`${name}: ${name.toLowerCase() === 'host' ? `127.0.0.1:${chromePort}` : req.rawHeaders[i + 1]}`);
    }
    upstream.write(lines.join('\r\n') + '\r\n\r\n');
    if (head.length) upstream.write(head);
    upstream.pipe(socket);
    socket.pipe(upstream);
  });
  upstream.on('error', () => socket.destroy());
  socket.on('error', () => upstream.destroy());
});
// Like the desktop client, the page is listed once it has loaded.
await new Promise((resolve) => setTimeout(resolve, 1000));
proxy.listen(listenPort, '127.0.0.1', () => console.log('ready'));
