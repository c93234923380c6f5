'use strict';
// The assistant page. Every call to the program goes through `native`, the one place that knows
// how the shell exposes the bound operations (window.veltrano, one promise-returning method each).
const native = {
  call(name, ...args) {
    const bridge = window.veltrano;
    if (!bridge || typeof bridge[name] !== 'function') return Promise.reject('接入助手没有完成启动，请关闭后重新打开。');
    return Promise.resolve().then(() => bridge[name](...args));
  },
};

const $ = (id) => document.getElementById(id);
const displayName = { codex: 'Codex', 'claude-code': 'Claude', opencode: 'OpenCode' };
const groupWord = { codex: 'GPT', 'claude-code': 'Claude', opencode: 'GPT 或 Claude' };
const codexPlaceholderConnected = '已配置 Veltrano，留空以使用当前 GPT 分组 API Key';
const rejectedKeyMarks = ['请粘贴 Veltrano 对应分组的完整 API Key', '没有识别这个密钥', '拒绝使用此密钥', '已过期',
  '已用完设定额度', '当前不可用', '尚未配置 Veltrano', '没有找到已保存的 GPT 分组 API Key'];

const state = {
  target: 'codex',
  codexConfigured: false,
  busy: false,
  ready: false,
  lastWindowHeight: 0,
  clipboardRequest: 0,
  selectedTool: '',
  toolStatus: null,
  runStarter: null,  // the control that started the operation under way, or the last one
  wsl: [],  // the WSL distributions as the last WslStatus read them
};

const el = {
  main: document.querySelector('main'),
  site: $('site'), tabs: [$('tab-codex'), $('tab-claude'), $('tab-opencode')], panel: $('connect'),
  card: $('connection-card'), mark: $('connection-mark'), cardLabel: $('connection-label'), cardText: $('connection-text'),
  form: $('configure'), keyLabel: $('key-label'), key: $('key'), notice: $('clipboard-notice'),
  submit: $('submit'), gpt62: $('switch-gpt62'), result: $('result'),
  qqGroup: $('qq-group'), copyGroup: $('copy-group'), version: $('version'),
  check: $('check'), download: $('download'),
  resultDialog: $('connection-result'), resultTitle: $('connection-result-title'),
  resultClose: $('connection-result-close'), resultMessage: $('connection-result-message'),
  keyHelp: $('key-help-dialog'), keyHelpClose: $('key-help-close'),
  resultCheckup: $('connection-result-checkup'),
  wsl: $('wsl'), wslList: $('wsl-list'),
};
const dialogs = () => [el.resultDialog, el.keyHelp, $('tool-panel'), $('checkup-panel')];
// The panels whose close button waits while an operation runs.
const busyPanels = () => [[$('tool-panel'), $('tool-close')], [$('checkup-panel'), $('checkup-close')]];

function errorText(err) {
  const text = typeof err === 'string' ? err : (err && err.message) || '';
  return String(text).trim();
}

// A result box shows a text with a state ("ok", "error" or none); an empty text hides it.
function announce(box, text, kind = '') {
  box.textContent = text;
  if (kind) box.dataset.state = kind; else delete box.dataset.state;
  box.hidden = !text;
}

// Opens a dialog modally unless it is open; focus goes back to its opener when it closes. An
// answer that opens a dialog comes after its button was disabled, when focus has left it: the
// opener is then the button that started the operation.
function openDialog(dialog, closeButton, opener = document.activeElement) {
  if (dialog.open) return;
  dialog.addEventListener('close', () => {
    if (!dialog.open && opener && opener.focus) opener.focus();
  }, { once: true });
  dialog.showModal();
  closeButton.focus();
}

// Escape on a panel goes through its own close, which waits while an operation runs. Chromium
// (and so WebView2) lets a dialog's cancel be prevented only once without a user action in
// between, so Escape is taken at the key, and a panel that still closed while busy opens again.
function guardWhileBusy(panel, close) {
  panel.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    close();
  });
  panel.addEventListener('cancel', (event) => { event.preventDefault(); close(); });
  panel.addEventListener('close', () => { if (state.busy && !panel.open) panel.showModal(); });
}

const resultDialogSink = {
  show(text, kind) {
    if (!text || !kind) return;
    el.resultTitle.textContent = kind === 'ok' ? '连接成功' : '连接失败';
    announce(el.resultMessage, text, kind);
    el.resultCheckup.hidden = kind !== 'ok';
    openDialog(el.resultDialog, el.resultClose, state.runStarter || document.activeElement);
  },
};
const boxSink = (box) => ({ show: (text, kind) => announce(box, text, kind) });

// The one way buttons start operations: one at a time, buttons disabled meanwhile.
async function run(button, progress, operation, sink = boxSink(el.result)) {
  if (state.busy || !state.ready) return;
  state.clipboardRequest++;
  state.busy = true;
  state.runStarter = button || document.activeElement;
  const buttons = [button, el.submit, el.gpt62].filter(Boolean);
  buttons.forEach((b) => { b.disabled = true; });
  const closers = busyPanels().filter(([panel, close]) => panel && close && panel.open).map(([, close]) => close);
  closers.forEach((c) => c.setAttribute('aria-disabled', 'true'));
  try {
    sink.show(progress, '');
    let text;
    try {
      text = await operation();
    } catch (err) {
      sink.show(errorText(err) || '暂时无法完成，请重试。', 'error');
      return;
    }
    sink.show(text || '', 'ok');
  } finally {
    state.busy = false;
    buttons.forEach((b) => { b.disabled = false; });
    closers.forEach((c) => c.removeAttribute('aria-disabled'));
  }
}

function fitWindow() {
  if (!state.ready) return;
  const height = Math.ceil(el.main.getBoundingClientRect().height * window.devicePixelRatio);
  if (height === state.lastWindowHeight) return;
  state.lastWindowHeight = height;
  native.call('FitWindow', height).catch(() => { state.lastWindowHeight = 0; });
}

function fillAllowed() {
  return state.ready && !state.busy && document.visibilityState === 'visible' &&
    el.key.value.trim() === '' && !dialogs().some((d) => d.open);
}

async function tryClipboardFill() {
  const request = ++state.clipboardRequest;
  if (!fillAllowed()) return;
  try {
    const key = await native.call('ClipboardAPIKey');
    if (key && request === state.clipboardRequest && fillAllowed()) {
      el.key.value = key;
      el.notice.hidden = false;
    }
  } catch (_) { /* a failed read fills nothing */ }
}

function forgetClipboard() { state.clipboardRequest++; }

function setCard(kind, mark, text) {
  el.card.dataset.state = kind;
  el.mark.textContent = mark;
  el.cardText.textContent = text;
}

function placeholderFor(target) {
  if (target === 'codex' && state.codexConfigured) return codexPlaceholderConnected;
  return `请粘贴 API 密钥页面 ${groupWord[target]} 分组的 API Key`;
}

async function refreshCard() {
  const client = state.target;
  const current = () => state.target === client;
  setCard('idle', 'i', '正在读取客户端配置…');
  try {
    const connected = Boolean(await native.call('ConnectionStatus', client));
    if (client === 'codex') {
      state.codexConfigured = connected;
      if (current()) el.key.placeholder = placeholderFor('codex');
    }
    if (current()) setCard(connected ? 'connected' : 'idle', connected ? '✓' : 'i', connected ? '已配置 Veltrano' : '尚未配置 Veltrano');
  } catch (_) {
    if (client === 'codex') state.codexConfigured = false;
    if (current()) setCard('idle', 'i', '无法读取客户端配置');
  }
  await refreshWsl();
}

// The WSL distributions beside Windows: each with its state, a box to connect it too (ticked ones
// are listed before anything is written), and none where WSL is not installed.
const wslClient = () => state.target;
const wslConnected = (d, client = wslClient()) => Boolean(d.clients && d.clients[client] && d.clients[client].connected);
function wslStateText(d) {
  if (d.state === 'unusable') return `不可用：${d.why}`;
  if (d.state === 'unreachable') return `无法读取：${d.why}`;
  if (d.state === 'stopped') return '未运行，连接时会先启动它（需要几秒）';
  return wslConnected(d) ? '已配置 Veltrano' : '尚未配置 Veltrano';
}

async function refreshWsl() {
  const ticked = new Set(wslTicked());
  try {
    state.wsl = await native.call('WslStatus');
  } catch (_) {
    state.wsl = [];
  }
  el.wslList.replaceChildren(...state.wsl.map((d, i) => {
    const item = document.createElement('li');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.id = `wsl-${i}`;
    box.value = d.name;
    box.disabled = d.state === 'unusable';
    box.checked = !box.disabled && ticked.has(d.name);
    const label = document.createElement('label');
    label.htmlFor = box.id;
    label.textContent = d.name;
    const text = document.createElement('span');
    text.className = 'muted';
    text.id = `wsl-${i}-state`;
    text.textContent = wslStateText(d);
    box.setAttribute('aria-describedby', text.id);
    item.append(box, label, text);
    return item;
  }));
  el.wsl.hidden = state.wsl.length === 0;
}

function wslTicked() {
  return [...el.wslList.querySelectorAll('input:checked')].map((b) => b.value);
}

// Windows first, then each ticked distribution: one line per place, and a failure in one leaves
// the others to go on.
async function connectPlaces(client, key, names, acting) {
  const lines = [];
  let failed = false;
  try {
    lines.push(`Windows：${await native.call('Configure', client, key)}`);
  } catch (err) {
    failed = true;
    lines.push(`Windows：${errorText(err) || '暂时无法完成，请重试。'}`);
  }
  for (const name of names) {
    acting.textContent = `正在连接 WSL ${name}…`;
    announce(el.resultMessage, `正在连接 WSL 发行版 ${name}；未运行的发行版需要几秒钟启动…`);
    try {
      const place = await native.call('ConfigureWsl', client, key, name);
      failed ||= place.exitStatus !== 0;
      lines.push(`WSL ${name}：${place.message}`);
    } catch (err) {
      failed = true;
      lines.push(`WSL ${name}：${errorText(err)}`);
    }
  }
  if (failed) throw lines.join('\n\n');
  return lines.join('\n\n');
}

function selectTab(tab) {
  if (state.busy || tab.getAttribute('aria-selected') === 'true') return;
  state.target = tab.dataset.target;
  for (const t of el.tabs) {
    const on = t === tab;
    t.setAttribute('aria-selected', String(on));
    t.tabIndex = on ? 0 : -1;
  }
  el.panel.setAttribute('aria-labelledby', tab.id);
  const name = displayName[state.target];
  el.cardLabel.textContent = `${name} 状态`;
  el.keyLabel.textContent = `${groupWord[state.target]} 分组 API 密钥`;
  el.key.placeholder = placeholderFor(state.target);
  el.submit.textContent = `一键连接 ${name}`;
  const codex = state.target === 'codex';
  el.gpt62.hidden = !codex;
  $('codex-tools').hidden = !codex;
  el.key.value = '';
  el.notice.hidden = true;
  forgetClipboard();
  el.result.hidden = true;
  if (state.ready) {
    refreshCard();
    tryClipboardFill();
  }
}

function onTabKey(event) {
  const index = el.tabs.indexOf(event.currentTarget);
  const count = el.tabs.length;
  const moves = { ArrowRight: el.tabs[(index + 1) % count], ArrowLeft: el.tabs[(index + count - 1) % count],
    Home: el.tabs[0], End: el.tabs[count - 1] };
  const next = moves[event.key];
  if (!next) return;
  event.preventDefault();
  if (state.busy) return;  // the tab cannot change now, so focus stays with the selected one
  selectTab(next);
  next.focus();
}

async function connect(event) {
  event.preventDefault();
  if (state.busy || !state.ready) return;
  const codex = state.target === 'codex';
  const acting = codex && event.submitter === el.gpt62 ? el.gpt62 : el.submit;
  const client = acting === el.gpt62 ? 'codex-gpt62' : state.target;
  el.result.hidden = true;
  await run(acting, '', async () => {
    const label = acting.textContent;
    acting.textContent = '正在连接…';
    try {
      const key = el.key.value;
      if (!codex && key.trim() === '') throw `请粘贴 Veltrano 网站「API 密钥」页中的 ${groupWord[state.target]} 分组 API Key。`;
      if (codex && key.trim() === '' && !state.codexConfigured) {
        await refreshCard();
        if (!state.codexConfigured) {
          openDialog(el.keyHelp, el.keyHelpClose);
          return '';
        }
      }
      const places = wslTicked();
      if (places.length) {
        try {
          return await connectPlaces(client, key, places, acting);
        } finally {
          el.key.value = '';
          el.notice.hidden = true;
          await refreshCard();
        }
      }
      try {
        const message = await native.call('Configure', client, key);
        el.key.value = '';
        el.notice.hidden = true;
        await refreshCard();
        return message;
      } catch (err) {
        if (codex && rejectedKeyMarks.some((m) => errorText(err).includes(m))) {
          openDialog(el.keyHelp, el.keyHelpClose);
          return '';
        }
        throw err;
      }
    } finally {
      acting.textContent = label;
    }
  }, resultDialogSink);
}

// The tools dialog: the installed, built-in and online versions of a tool, and its install buttons.
const toolTitles = { image: '安装绘图模型', models: '导入国产模型', locale: '设为简体中文' };
const toolDescriptions = {
  image: '安装 Veltrano 绘图工具和 Codex 技能。默认使用 gpt-image-2.6-sunburst，静态图默认 2K。首次安装请填写专门画图分组的密钥。',
  models: '将国产模型加到 Codex，保留现有 GPT、默认模型和密钥。导入成功后会自动关闭 ChatGPT/Codex。',
  locale: '仅在 Codex 已配置 Veltrano 时才能设置。将关闭 Codex、更新中文语言缓存，再重新打开 Codex。请先保存工作。',
};
const tool = {
  panel: $('tool-panel'), title: $('tool-title'), close: $('tool-close'), description: $('tool-description'),
  versions: $('tool-versions'), installed: $('tool-installed'), included: $('tool-included'), latest: $('tool-latest'),
  form: $('tool-form'), keySection: $('image-key-section'), key: $('image-key'), bundle: $('tool-bundle'),
  online: $('tool-online'), update: $('tool-update'), help: $('tool-help'), result: $('tool-result'),
  localeActions: $('locale-actions'), localeConfirm: $('locale-confirm'),
};
const toolSink = boxSink(tool.result);

function showToolStatus(status) {
  state.toolStatus = status;
  const kind = state.selectedTool;
  tool.installed.textContent = status.installedVersion ? `V${status.installedVersion}`
    : (status.installed ? '已导入 · 版本未知' : '未导入');
  tool.included.textContent = `V${status.bundledVersion}` +
    (kind === 'models' ? ` · ${status.modelCount} 个模型` : '');
  tool.latest.textContent = status.onlineVersion ? `V${status.onlineVersion}` : '未查询';
  tool.versions.hidden = false;
  tool.description.textContent = toolDescriptions[kind];
  tool.form.hidden = false;
  const image = kind === 'image';
  tool.keySection.hidden = !image;
  tool.key.required = image && !status.installed;
  tool.key.placeholder = status.installed ? '留空会保留原画图密钥' : '粘贴画图分组的密钥';
  tool.bundle.textContent = status.installed ? '使用内置包' : (image ? '安装内置版' : '导入内置模型');
  tool.bundle.hidden = status.canUseBundled !== true;
  tool.online.textContent = `安装 V${status.onlineVersion || ''}`;
  tool.online.hidden = status.onlineAvailable !== true;
}

function openTool(button) {
  if (!state.ready || state.busy || tool.panel.open) return;
  const kind = button.dataset.tool;
  state.selectedTool = kind;
  tool.title.textContent = toolTitles[kind];
  tool.description.textContent = kind === 'locale' ? toolDescriptions.locale : '正在读取本机和内置版本。';
  tool.help.dataset.guide = kind === 'image' ? 'images' : 'models';
  tool.versions.hidden = true;
  tool.form.hidden = true;
  tool.localeActions.hidden = kind !== 'locale';
  tool.localeConfirm.hidden = false;
  tool.result.hidden = true;
  button.focus();
  openDialog(tool.panel, tool.close);
  if (kind === 'locale') return;
  run(button, '正在读取安装状态…', async () => {
    showToolStatus(await native.call('GetToolStatus', kind));
    return '';
  }, toolSink);
}

function checkToolUpdate() {
  const kind = state.selectedTool;
  run(tool.update, '正在向 Veltrano 查询版本…', async () => {
    if (state.toolStatus) showToolStatus({ ...state.toolStatus, onlineVersion: '', onlineAvailable: false });
    const status = await native.call('CheckToolUpdate', kind);
    showToolStatus(status);
    return status.message;
  }, toolSink);
}

function installTool(event) {
  event.preventDefault();
  const source = event.submitter && event.submitter.dataset.source;
  const status = state.toolStatus;
  if (!source || !status) return;
  if (source === 'bundled' && status.canUseBundled !== true) return;
  if (source === 'online' && status.onlineAvailable !== true) return;
  const kind = state.selectedTool;
  const progress = source === 'online' ? '正在下载并校验新版，随后导入…' : '正在从内置包导入…';
  run(event.submitter, progress, async () => {
    const key = kind === 'image' ? tool.key.value : '';
    tool.key.value = '';
    const result = await native.call('InstallTool', kind, source, key);
    showToolStatus(result.status);
    return result.message;
  }, toolSink);
}

function confirmChinese() {
  run(tool.localeConfirm, '', async () => {
    const label = tool.localeConfirm.textContent;
    tool.localeConfirm.textContent = '正在设置…';
    try {
      const message = await native.call('SetChinese');
      tool.localeConfirm.hidden = true;
      tool.close.focus();
      return message;
    } finally {
      tool.localeConfirm.textContent = label;
    }
  }, toolSink);
}

function closeTool() {
  if (state.busy) return;
  state.selectedTool = '';
  state.toolStatus = null;
  tool.key.value = '';
  tool.panel.close();
}

function setUpTools() {
  for (const button of document.querySelectorAll('#codex-tools [data-tool]'))
    button.addEventListener('click', () => openTool(button));
  tool.update.addEventListener('click', checkToolUpdate);
  tool.form.addEventListener('submit', installTool);
  tool.close.addEventListener('click', closeTool);
  tool.localeConfirm.addEventListener('click', confirmChinese);
  guardWhileBusy(tool.panel, closeTool);
}

// The connection check-up: findings by level with their actions, the live request, and undoing
// the last connect after a confirm step that names what it touches.
const checkup = {
  panel: $('checkup-panel'), title: $('checkup-title'), close: $('checkup-close'), findings: $('checkup-findings'),
  again: $('checkup-run'), live: $('checkup-live'), undo: $('checkup-undo'), confirm: $('checkup-confirm'),
  undoList: $('checkup-undo-list'), undoConfirm: $('checkup-undo-confirm'), undoCancel: $('checkup-undo-cancel'),
  result: $('checkup-result'), client: '',
};
const checkupSink = boxSink(checkup.result);
const levelTitles = [['problem', '需要处理'], ['warning', '提醒'], ['ok', '正常']];

function showFindings(findings) {
  checkup.findings.replaceChildren();
  for (const [level, title] of levelTitles) {
    const items = findings.filter((f) => f.level === level);
    if (!items.length) continue;
    const section = document.createElement('section');
    const head = document.createElement('h3');
    head.textContent = `${title}（${items.length}）`;
    const list = document.createElement('ul');
    for (const f of items) {
      const item = document.createElement('li');
      item.dataset.level = f.level;
      item.dataset.kind = f.kind;
      item.append(f.text);
      if (f.file) {
        const file = document.createElement('span');
        file.className = 'file muted';
        file.textContent = f.file;
        item.append(file);
      }
      if (f.action) {
        const button = document.createElement('button');
        button.type = 'button';
        button.dataset.action = f.action.id;
        button.textContent = f.action.label;
        item.append(button);
      }
      list.append(item);
    }
    section.append(head, list);
    checkup.findings.append(section);
  }
}

// The distributions where this client is connected: the check-up and undo cover them too.
const wslPlaces = () => state.wsl.filter((d) => d.state === 'running' && wslConnected(d, checkup.client));

async function showAllFindings() {
  showFindings(await native.call('Checkup', checkup.client));
  for (const d of wslPlaces()) {
    const place = await native.call('CheckupWsl', checkup.client, d.name);
    const section = document.createElement('section');
    const head = document.createElement('h3');
    head.textContent = `WSL ${d.name}`;
    const list = document.createElement('ul');
    const findings = place.document && Array.isArray(place.document.findings) ? place.document.findings : [];
    if (!findings.length) findings.push({ level: place.exitStatus === 0 ? 'ok' : 'problem', kind: 'place', text: place.message });
    for (const f of findings) {
      const item = document.createElement('li');
      item.dataset.level = f.level;
      item.dataset.kind = f.kind;
      item.append(f.text);
      list.append(item);
    }
    section.append(head, list);
    checkup.findings.append(section);
  }
}

function runCheckup(button, progress = '正在体检…') {
  return run(button, progress, async () => {
    await showAllFindings();
    return '';
  }, checkupSink);
}

function openCheckup(opener) {
  if (!state.ready || state.busy || checkup.panel.open) return;
  checkup.client = state.target;
  checkup.title.textContent = `连接体检 · ${displayName[checkup.client]}`;
  checkup.findings.replaceChildren();
  checkup.confirm.hidden = true;
  checkup.result.hidden = true;
  if (opener && opener.focus) opener.focus();
  openDialog(checkup.panel, checkup.close);
  runCheckup(opener);
}

function sendLiveRequest() {
  run(checkup.live, '正在发送实际请求…', async () => {
    const finding = await native.call('CheckupRequest', checkup.client);
    if (finding.level !== 'ok') throw finding.text;
    return finding.text;
  }, checkupSink);
}

function runAction(button) {
  run(button, '正在处理…', async () => {
    const message = await native.call('CheckupAction', checkup.client, button.dataset.action);
    await showAllFindings();
    return message;
  }, checkupSink);
}

function planUndo() {
  run(checkup.undo, '正在读取上次连接的记录…', async () => {
    const items = await native.call('UndoPlan', checkup.client);
    for (const d of wslPlaces()) items.push(`WSL ${d.name}：撤销其中上次的连接`);
    checkup.undoList.replaceChildren(...items.map((text) => {
      const item = document.createElement('li');
      item.textContent = text;
      return item;
    }));
    checkup.confirm.hidden = false;
    checkup.undoConfirm.focus();
    return '';
  }, checkupSink);
}

function confirmUndo() {
  run(checkup.undoConfirm, '正在撤销…', async () => {
    const lines = [await native.call('Undo', checkup.client)];
    for (const d of wslPlaces()) {
      const place = await native.call('UndoWsl', checkup.client, d.name);
      lines.push(`WSL ${d.name}：${place.message}`);
    }
    checkup.confirm.hidden = true;
    checkup.undo.focus();
    await refreshCard();
    await showAllFindings();
    return lines.join('\n\n');
  }, checkupSink);
}

function closeCheckup() {
  if (state.busy) return;
  checkup.confirm.hidden = true;
  checkup.panel.close();
}

function setUpCheckup() {
  $('checkup-open').addEventListener('click', (event) => openCheckup(event.currentTarget));
  el.resultCheckup.addEventListener('click', () => {
    el.resultDialog.close();
    openCheckup($('checkup-open'));
  });
  checkup.again.addEventListener('click', () => runCheckup(checkup.again));
  checkup.live.addEventListener('click', sendLiveRequest);
  checkup.undo.addEventListener('click', planUndo);
  checkup.undoConfirm.addEventListener('click', confirmUndo);
  checkup.undoCancel.addEventListener('click', () => { checkup.confirm.hidden = true; checkup.undo.focus(); });
  checkup.findings.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-action]');
    if (button) runAction(button);
  });
  checkup.close.addEventListener('click', closeCheckup);
  guardWhileBusy(checkup.panel, closeCheckup);
}

async function start() {
  let info;
  try {
    info = await native.call('Started');
  } catch (_) {
    announce(el.result, '接入助手没有完成启动，请关闭后重新打开。', 'error');
    return;
  }
  el.version.textContent = `V${info.version}`;
  el.site.textContent = `${info.domain} ↗`;
  el.qqGroup.textContent = info.qqGroup;
  state.ready = true;
  el.submit.disabled = false;
  el.gpt62.disabled = false;
  new ResizeObserver(fitWindow).observe(el.main);
  window.addEventListener('resize', fitWindow);
  fitWindow();
  await refreshCard();
  tryClipboardFill();
}

for (const tab of el.tabs) {
  tab.addEventListener('click', () => selectTab(tab));
  tab.addEventListener('keydown', onTabKey);
}
el.form.addEventListener('submit', connect);
el.key.addEventListener('input', () => { forgetClipboard(); el.notice.hidden = true; });
el.copyGroup.addEventListener('click', () => run(el.copyGroup, '正在复制群号…', async () => {
  await native.call('CopyGroup');
  return `已复制 QQ 群号 ${el.qqGroup.textContent}。`;
}));
// Self-update: the download button shows only after a check that found a newer build.
el.check.addEventListener('click', () => run(el.check, '正在检查 Veltrano 更新…', async () => {
  el.download.hidden = true;
  const status = await native.call('CheckUpdate');
  el.download.hidden = !(status && status.available === true);
  return status && status.message;
}));
el.download.addEventListener('click', () => run(el.download, '请选择保存位置，然后等待下载和校验…',
  () => native.call('DownloadUpdate')));
document.addEventListener('click', (event) => {
  const guide = event.target.closest('[data-guide]');
  if (guide && state.ready) native.call('OpenGuide', guide.dataset.guide).catch(() => {});
});
el.resultClose.addEventListener('click', () => el.resultDialog.close());
setUpTools();
setUpCheckup();
el.keyHelpClose.addEventListener('click', () => el.keyHelp.close());
window.addEventListener('focus', tryClipboardFill);
window.addEventListener('blur', forgetClipboard);
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible') tryClipboardFill(); else forgetClipboard();
});

start();
