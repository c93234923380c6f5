#Requires -Version 5.1
# Turns on the Codex desktop client's cached language switch. Finds the installed client, starts it
# with a local debugging port, and through the DevTools protocol sets the switch in the feature
# settings the page keeps in its local storage; then reloads the page to check that it stayed,
# and starts Codex normally. Every failure carries the phase it happened in under
# "VeltranoLocaleStatus". Written for Windows PowerShell 5.1.
#
# The Windows-only reach (the package query, the process list, activation, forced stop) sits in
# the few functions under "Windows", so that everything else runs and is tested anywhere.
[CmdletBinding()]
param(
    [ValidateRange(5, 300)][int]$TimeoutSeconds = 120,
    [switch]$CheckOnly
)

Set-StrictMode -Version Latest
$ErrorActionPreference = 'Stop'

$PageUrl = 'app://-/index.html'
$PreferredPort = 9240
$CacheDeadlineSeconds = 220
$RuntimeNames = @('ChatGPT.exe', 'Codex.exe', 'codex-command-runner.exe', 'codex-code-mode-host.exe',
    'codex-computer-use-swift.exe')
$script:Phase = 'FOUND'
$script:DebugProcessId = $null
$script:CacheDeadline = $null

# ---------------------------------------------------------------------------------------------
# Windows

# The newest OpenAI.Codex package installed for this user, or nothing.
function Get-CodexPackage {
    Get-AppxPackage -Name 'OpenAI.Codex' | Sort-Object -Property { [version]$_.Version } -Descending |
        Select-Object -First 1
}

# Every process with its id, name, executable path, command line and log-on id.
function Get-CodexProcessList {
    $logons = @{}
    foreach ($link in @(Get-CimInstance -ClassName Win32_SessionProcess)) {
        $logons[[int]$link.Dependent.Handle] = [string]$link.Antecedent.LogonId
    }
    foreach ($p in @(Get-CimInstance -ClassName Win32_Process -Property ProcessId, Name, ExecutablePath, CommandLine)) {
        [pscustomobject]@{
            Id          = [int]$p.ProcessId
            Name        = [string]$p.Name
            Path        = [string]$p.ExecutablePath
            CommandLine = [string]$p.CommandLine
            LogonId     = $logons[[int]$p.ProcessId]
        }
    }
}

# The log-on id of this script's own process.
function Get-CurrentLogonId {
    $own = $PID
    foreach ($link in @(Get-CimInstance -ClassName Win32_SessionProcess)) {
        if ([int]$link.Dependent.Handle -eq $own) { return [string]$link.Antecedent.LogonId }
    }
    throw 'The log-on of this process could not be determined.'
}

# Starts the packaged application through the activation manager; returns its process id.
function Invoke-CodexActivation {
    param([string]$AppUserModelId, [string]$Arguments)
    if (-not ('VeltranoLocale.Activation' -as [type])) {
        Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;
namespace VeltranoLocale {
    [ComImport, Guid("2e941141-7f97-4756-ba1d-9decde894a3d"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    interface IApplicationActivationManager {
        [PreserveSig] int ActivateApplication([MarshalAs(UnmanagedType.LPWStr)] string appUserModelId,
            [MarshalAs(UnmanagedType.LPWStr)] string arguments, int options, out uint processId);
        [PreserveSig] int ActivateForFile(IntPtr a, IntPtr b, IntPtr c, out uint d);
        [PreserveSig] int ActivateForProtocol(IntPtr a, IntPtr b, out uint c);
    }
    [ComImport, Guid("45BA127D-10A8-46EA-8AB7-56EA9078943C")]
    class ApplicationActivationManager { }
    public static class Activation {
        public static int Activate(string id, string arguments, out uint processId) {
            var manager = (IApplicationActivationManager)new ApplicationActivationManager();
            return manager.ActivateApplication(id, arguments, 0, out processId);
        }
    }
}
'@
    }
    [uint32]$processId = 0
    $hr = [VeltranoLocale.Activation]::Activate($AppUserModelId, $Arguments, [ref]$processId)
    if ($hr -lt 0) {
        throw ('ApplicationActivationManager failed with HRESULT 0x' + $hr.ToString('X8') + '.')
    }
    return [int]$processId
}

function Stop-CodexProcessById {
    param([int]$Id)
    Stop-Process -Id $Id -Force
}

# ---------------------------------------------------------------------------------------------
# Installation and processes

# A failure that names the phase it happened in.
function New-LocaleFailure {
    param([string]$Message)
    $e = New-Object System.Exception($Message)
    $e.Data['VeltranoLocaleStatus'] = $script:Phase
    return $e
}

function Find-CodexInstallation {
    $package = Get-CodexPackage
    if ($null -eq $package) { throw (New-LocaleFailure 'The OpenAI.Codex MSIX package is not installed for the current user.') }
    $folder = [string]$package.InstallLocation
    $manifestPath = Join-Path $folder 'AppxManifest.xml'
    $app = $null
    if (Test-Path -LiteralPath $manifestPath -PathType Leaf) {
        [xml]$manifest = [IO.File]::ReadAllText($manifestPath, [Text.Encoding]::UTF8)
        $app = @($manifest.GetElementsByTagName('Application') |
            Where-Object { $_.GetAttribute('Id') -eq 'App' -and $_.GetAttribute('Executable') }) | Select-Object -First 1
    }
    if ($null -eq $app) { throw (New-LocaleFailure 'The Codex desktop application entry could not be found.') }
    $exe = [IO.Path]::GetFullPath((Join-Path $folder $app.GetAttribute('Executable')))
    $Separator = [IO.Path]::DirectorySeparatorChar
    [pscustomobject]@{
        Executable     = $exe
        ProcessName    = [IO.Path]::GetFileName($exe)
        AppUserModelId = [string]$package.PackageFamilyName + '!' + 'App'
        PackageFolder  = $folder.TrimEnd($Separator) + $Separator
    }
}

function Test-SamePath {
    param([string]$A, [string]$B)
    return [string]::Equals($A, $B, [StringComparison]::OrdinalIgnoreCase)
}

function Get-CodexMainProcesses {
    param($Install, [string]$LogonId)
    @(Get-CodexProcessList | Where-Object {
            $_.LogonId -eq $LogonId -and $_.Name -eq $Install.ProcessName -and
            (Test-SamePath $_.Path $Install.Executable) -and
            -not $_.CommandLine.Contains('--type=') -and -not $_.CommandLine.Contains('crashpad-handler')
        })
}

function Get-CodexRuntimeProcesses {
    param($Install, [string]$LogonId)
    $local = [Environment]::GetFolderPath('LocalApplicationData')
    $sep = [IO.Path]::DirectorySeparatorChar
    $prefixes = @($Install.PackageFolder,
        ([IO.Path]::Combine($local, 'OpenAI', 'Codex', 'bin') + $sep),
        ([IO.Path]::Combine($local, 'OpenAI', 'Codex', 'runtimes') + $sep))
    @(Get-CodexProcessList | Where-Object {
            $p = $_
            $p.LogonId -eq $LogonId -and $p.Path -and
            (($RuntimeNames | Where-Object { [string]::Equals($_, $p.Name, [StringComparison]::OrdinalIgnoreCase) }) -or
            (Test-SamePath $p.Path $Install.Executable)) -and
            ($prefixes | Where-Object { $p.Path.StartsWith($_, [StringComparison]::OrdinalIgnoreCase) })
        })
}

# Stops every runtime process still the one that was listed, then waits until none is left.
function Stop-CodexRuntime {
    param($Install, [string]$LogonId)
    foreach ($p in (Get-CodexRuntimeProcesses $Install $LogonId)) {
        $still = @(Get-CodexProcessList | Where-Object {
                $_.Id -eq $p.Id -and $_.LogonId -eq $LogonId -and (Test-SamePath $_.Path $p.Path) })
        if ($still.Count -gt 0) { try { Stop-CodexProcessById -Id $p.Id } catch { } }
    }
    $clock = [Diagnostics.Stopwatch]::StartNew()
    while (@(Get-CodexRuntimeProcesses $Install $LogonId).Count -gt 0) {
        if ($clock.ElapsedMilliseconds -ge 10000) { throw (New-LocaleFailure 'Codex processes did not stop before restart.') }
        Start-Sleep -Milliseconds 250
    }
}

function Start-CodexNormally {
    param($Install, [string]$LogonId)
    [void](Invoke-CodexActivation -AppUserModelId $Install.AppUserModelId -Arguments '')
    $clock = [Diagnostics.Stopwatch]::StartNew()
    while ($clock.ElapsedMilliseconds -lt 30000) {
        $normal = @(Get-CodexMainProcesses $Install $LogonId | Where-Object { -not $_.CommandLine.Contains('--remote-debugging-port=') })
        if ($normal.Count -gt 0) { return }
        Start-Sleep -Milliseconds 300
    }
    throw (New-LocaleFailure 'Codex did not start after activation.')
}

# ---------------------------------------------------------------------------------------------
# The debugging connection

function Get-FreeLoopbackPort {
    foreach ($candidate in @($PreferredPort, 0)) {
        $listener = New-Object System.Net.Sockets.TcpListener([Net.IPAddress]::Loopback, $candidate)
        try { $listener.ExclusiveAddressUse = $true } catch [System.Net.Sockets.SocketException] { }
        try {
            $listener.Start()
            $port = ([Net.IPEndPoint]$listener.LocalEndpoint).Port
            $listener.Stop()
            return $port
        } catch {
            $listener.Stop()
            if ($candidate -eq 0) { throw }
        }
    }
}

# Milliseconds for a wait of `Seconds`, cut to what is left before the cache deadline.
function Get-WaitLimit {
    param([double]$Seconds)
    $limit = $Seconds * 1000
    if ($null -ne $script:CacheDeadline) {
        $left = ($script:CacheDeadline - [DateTime]::UtcNow).TotalMilliseconds
        if ($left -le 0) { throw (New-LocaleFailure 'The Codex cache operation timed out.') }
        if ($left -lt $limit) { $limit = $left }
    }
    return [int][Math]::Ceiling($limit)
}

function Test-DebugProcess {
    param($Install, [string]$LogonId, [int]$Port)
    if ($null -ne $script:DebugProcessId) {
        $known = @(Get-CodexProcessList | Where-Object {
                $_.Id -eq $script:DebugProcessId -and $_.LogonId -eq $LogonId -and (Test-SamePath $_.Path $Install.Executable) })
        if ($known.Count -gt 0) { return $true }
    }
    $flag = '--remote-debugging-port=' + $Port
    $adopted = @(Get-CodexMainProcesses $Install $LogonId | Where-Object {
            @($_.CommandLine -split '\s+' | ForEach-Object { $_.Trim('"') }) -contains $flag }) | Select-Object -First 1
    if ($null -eq $adopted) { return $false }
    $script:DebugProcessId = $adopted.Id
    return $true
}

function Get-TargetList {
    param([int]$Port)
    $request = [System.Net.HttpWebRequest]::Create('http://127.0.0.1:' + $Port + '/json/list')
    $request.Proxy = $null
    $request.AllowAutoRedirect = $false
    $request.Timeout = 1500
    $request.ReadWriteTimeout = 1500
    $response = $request.GetResponse()
    try {
        $reader = New-Object IO.StreamReader($response.GetResponseStream(), [Text.Encoding]::UTF8)
        # Collected: Windows PowerShell 5.1 writes a JSON array as one object, and with two targets
        # the page's address would become both addresses joined.
        return (ConvertFrom-Json -InputObject $reader.ReadToEnd())
    } finally { $response.Close() }
}

# The page target's WebSocket endpoint, waiting up to `Seconds`.
function Wait-PageTarget {
    param($Install, [string]$LogonId, [int]$Port, [double]$Seconds)
    $limit = Get-WaitLimit $Seconds
    $clock = [Diagnostics.Stopwatch]::StartNew()
    while ($true) {
        try {
            if (Test-DebugProcess $Install $LogonId $Port) {
                $target = @(Get-TargetList $Port) | Where-Object {
                    $_.type -eq 'page' -and $_.url -ceq $PageUrl -and -not [string]::IsNullOrWhiteSpace([string]$_.webSocketDebuggerUrl)
                } | Select-Object -First 1
                if ($null -ne $target) { return [string]$target.webSocketDebuggerUrl }
            }
        } catch { }
        if ($clock.ElapsedMilliseconds + 500 -gt $limit) {
            throw (New-LocaleFailure ('Codex did not expose ' + $PageUrl + ' within ' + $Seconds + ' seconds.'))
        }
        Start-Sleep -Milliseconds 500
    }
}

# The endpoint on 127.0.0.1, provided it is a local page endpoint on the debugging port.
function Resolve-PageEndpoint {
    param([string]$Endpoint, [int]$Port)
    $uri = $null
    $ok = [Uri]::TryCreate($Endpoint, [UriKind]::Absolute, [ref]$uri) -and $uri.Scheme -eq 'ws' -and
        @('127.0.0.1', 'localhost', '[::1]') -contains $uri.Host -and $uri.Port -eq $Port -and
        -not $uri.UserInfo -and $uri.AbsolutePath -match '^/devtools/page/[A-Za-z0-9_-]+$'
    if (-not $ok) { throw (New-LocaleFailure 'The Codex target did not return a local page endpoint on the expected port.') }
    return 'ws://127.0.0.1:' + $Port + $uri.AbsolutePath
}

# Evaluates an expression in the page and returns its value.
function Invoke-PageExpression {
    param([string]$Endpoint, [string]$Expression, [double]$Seconds)
    $limit = Get-WaitLimit $Seconds
    $cancel = New-Object System.Threading.CancellationTokenSource($limit)
    $socket = New-Object System.Net.WebSockets.ClientWebSocket
    try {
        $socket.Options.Proxy = $null
        [void]$socket.ConnectAsync([Uri]$Endpoint, $cancel.Token).GetAwaiter().GetResult()
        $request = ConvertTo-Json -Compress -Depth 4 -InputObject @{
            id = 1; method = 'Runtime.evaluate'
            params = @{ expression = $Expression; awaitPromise = $true; returnByValue = $true }
        }
        $bytes = [Text.Encoding]::UTF8.GetBytes($request)
        $segment = New-Object 'System.ArraySegment[byte]' -ArgumentList (, $bytes)
        [void]$socket.SendAsync($segment, [System.Net.WebSockets.WebSocketMessageType]::Text, $true, $cancel.Token).GetAwaiter().GetResult()
        $buffer = New-Object byte[] 65536
        while ($true) {
            $message = New-Object IO.MemoryStream
            do {
                $window = New-Object 'System.ArraySegment[byte]' -ArgumentList (, $buffer)
                $received = $socket.ReceiveAsync($window, $cancel.Token).GetAwaiter().GetResult()
                if ($received.MessageType -eq [System.Net.WebSockets.WebSocketMessageType]::Close) {
                    throw (New-LocaleFailure 'The Codex WebSocket closed before returning a result.')
                }
                $message.Write($buffer, 0, $received.Count)
            } while (-not $received.EndOfMessage)
            $answer = (ConvertFrom-Json -InputObject ([Text.Encoding]::UTF8.GetString($message.ToArray())))
            if (-not ($answer.PSObject.Properties.Name -contains 'id') -or $answer.id -ne 1) { continue }
            if ($answer.PSObject.Properties.Name -contains 'error') { throw (New-LocaleFailure ('CDP error: ' + $answer.error.message)) }
            if ($answer.result.PSObject.Properties.Name -contains 'exceptionDetails') {
                throw (New-LocaleFailure ('Page script failed: ' + $answer.result.exceptionDetails.text))
            }
            return $answer.result.result.value
        }
    } finally {
        $socket.Dispose()
        $cancel.Dispose()
    }
}

# ---------------------------------------------------------------------------------------------
# Page expressions. __COMMON__ takes the shared helpers; __OPTIONS__ and __KEY__ take JSON values.

# Helpers every expression shares: the client, its cache keys, the stored entries and the switch.
$PageHelpers = @'
  const LAYER = '72216192', LAYER_HASH = '4269166702', PREFIX = 'statsig.cached.evaluations.';
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const clientOf = () => {
    const root = window.__STATSIG__;
    if (!root) return null;
    if (root.firstInstance) return root.firstInstance;
    return typeof root.instance === 'function' ? root.instance() : null;
  };
  const waitReady = async (timeoutMs) => {
    const end = Date.now() + timeoutMs;
    let client = clientOf();
    while (Date.now() < end && !(client && client.loadingStatus === 'Ready')) {
      await sleep(250);
      client = clientOf();
    }
    if (!client) return { error: 'Statsig Client did not become available.' };
    if (client.loadingStatus !== 'Ready') return { error: 'Statsig Client did not reach Ready before the timeout.' };
    return { client };
  };
  const contextOf = (client) => (typeof client.getContext === 'function' ? client.getContext() : client.context) || {};
  const currentKey = (client) => {
    const adapter = client.dataAdapter || {};
    const user = contextOf(client).user;
    const read = adapter.getCacheKey || adapter._getCacheKey;
    return typeof read === 'function' ? String(read.call(adapter, user)) : '';
  };
  const cacheKeys = () => {
    const keys = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key && key.startsWith(PREFIX)) keys.push(key);
    }
    return keys.sort();
  };
  const liveSwitch = (client) => {
    try {
      const layer = client.getLayer(LAYER, { disableExposureLog: true });
      if (layer && typeof layer.get === 'function') return layer.get('enable_i18n', null);
      return layer && layer.value ? layer.value.enable_i18n ?? null : null;
    } catch (_) { return null; }
  };
  const own = (o, k) => o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);
  // The stored wrapper and its payload (the wrapper's data, parsed again when it is text). A
  // payload that is unusable leaves the wrapper, whose other members a write keeps.
  const readEntry = (key) => {
    const raw = localStorage.getItem(key);
    if (raw === null) return { missing: true };
    let wrapper;
    try { wrapper = JSON.parse(raw); } catch (_) { return { broken: true }; }
    if (!wrapper || typeof wrapper !== 'object') return { broken: true };
    const textData = typeof wrapper.data === 'string';
    let payload = wrapper.data;
    if (textData) { try { payload = JSON.parse(wrapper.data); } catch (_) { payload = null; } }
    if (!payload || typeof payload !== 'object') return { broken: true, wrapper, textData };
    return { wrapper, payload, textData };
  };
  // The first record in layer_configs that carries the switch itself.
  const findSwitch = (payload) => {
    const layers = payload.layer_configs || {};
    for (const name of Object.keys(layers)) {
      const entry = layers[name];
      const candidates = [];
      if (own(entry, 'v') && payload.values) candidates.push(payload.values[entry.v]);
      if (own(entry, 'value')) candidates.push(entry.value);
      if (name === LAYER || name === LAYER_HASH) candidates.push(entry);
      const found = candidates.find((c) => own(c, 'enable_i18n'));
      if (found) return found;
    }
    return null;
  };
'@

# Turns the switch on under the current cache key (and the stale ones) and reads it back.
$WriteExpression = @'
(async () => {
  const options = __OPTIONS__;
__COMMON__
  const ready = await waitReady(options.readinessTimeoutMs);
  if (ready.error) return JSON.stringify({ ok: false, error: ready.error });
  const client = ready.client;
  const context = contextOf(client);
  const key = currentKey(client);
  if (!key) return JSON.stringify({ ok: false, error: 'The Statsig cache key could not be read.' });
  const keysBefore = cacheKeys();
  const staleKeys = keysBefore.filter((k) => k !== key);
  const insertLayer = (payload) => {
    payload.has_updates = true;
    const record = { enable_i18n: true, locale_source: 'SYSTEM' };
    payload.layer_configs = payload.layer_configs || {};
    if (payload.response_format === 'init-v2' || payload.values) {
      payload.values = payload.values || {};
      let index = 0;
      while (own(payload.values, String(index))) index++;
      payload.values[String(index)] = record;
      payload.layer_configs[LAYER] = { v: String(index), r: 'codex-current-key', s: [], is_device_based: true };
    } else {
      payload.layer_configs[LAYER] = record;
    }
  };
  // Turns the switch on in place, else inserts the layer; says which.
  const patch = (payload) => {
    const found = options.patchAllExisting ? findSwitch(payload) : null;
    if (found) {
      const was = found.enable_i18n === true;
      found.enable_i18n = true;
      if (!own(found, 'locale_source')) found.locale_source = 'SYSTEM';
      return was ? 'already-true' : 'patched';
    }
    insertLayer(payload);
    return 'layer-inserted';
  };
  const store = (k, entry, payload, asText) => {
    const wrapper = entry.wrapper || {};
    const next = {
      ...wrapper,
      source: wrapper.source || 'Bootstrap',
      data: asText ? JSON.stringify(payload) : payload,
      receivedAt: Date.now(),
      stableID: context.stableID || wrapper.stableID || null,
      fullUserHash: wrapper.fullUserHash || null,
    };
    localStorage.setItem(k, JSON.stringify(next));
  };
  const current = readEntry(key);
  let payloadSource = 'current-cache';
  let payload = current.payload;
  if (!payload) {
    if (context.values && context.values.has_updates === true) {
      payload = JSON.parse(JSON.stringify(context.values));
      payloadSource = 'context-values';
    } else {
      payload = { has_updates: true, response_format: 'init-v2', time: Date.now(), feature_gates: {},
        dynamic_configs: {}, layer_configs: {}, values: {}, param_stores: {}, sdk_flags: {}, exposures: {} };
      payloadSource = 'minimal-bootstrap';
    }
  }
  if (!options.inspectOnly) {
    if (!current.payload && options.noBootstrap) return JSON.stringify({ ok: false, error: 'The current cache key has no entry.' });
    patch(payload);
    // As text when it was text, or when there was no wrapper to keep.
    store(key, current, payload, current.wrapper ? current.textData : true);
  }
  const staleResults = {};
  for (const stale of staleKeys) {
    try {
      const entry = readEntry(stale);
      if (!entry.payload) { staleResults[stale] = 'missing-during-update'; continue; }
      const result = patch(entry.payload);
      if (result !== 'already-true' && !options.inspectOnly) store(stale, entry, entry.payload, entry.textData);
      staleResults[stale] = result;
    } catch (_) { staleResults[stale] = 'error'; }
  }
  const after = readEntry(key);
  const cached = after.payload ? findSwitch(after.payload) : null;
  return JSON.stringify({
    ok: !!cached && cached.enable_i18n === true,
    currentCacheKey: key,
    currentKeyExisted: keysBefore.includes(key),
    payloadSource,
    liveEnableI18n: liveSwitch(client),
    cachedEnableI18n: cached ? cached.enable_i18n : null,
    cachedLocaleSource: cached ? cached.locale_source ?? null : null,
    cacheKeys: cacheKeys(),
    staleKeys,
    staleResults,
  });
})()
'@

# After a reload: whether the entry under the key still has the switch on.
$VerifyExpression = @'
(() => {
  const key = __KEY__;
__COMMON__
  const entry = readEntry(key);
  if (entry.missing) return JSON.stringify({ ok: false, reason: 'cache-key-missing' });
  if (!entry.payload) return JSON.stringify({ ok: false, reason: 'cache-parse-failed' });
  const found = findSwitch(entry.payload);
  const value = found ? found.enable_i18n : null;
  return JSON.stringify({ ok: value === true, cachedEnableI18n: value });
})()
'@

# What the page shows now, for the delayed reads.
$SnapshotExpression = @'
(async () => {
  const options = __OPTIONS__;
__COMMON__
  const ready = await waitReady(options.readinessTimeoutMs);
  const client = ready.client || clientOf();
  const key = client ? currentKey(client) : '';
  return JSON.stringify({
    currentCacheKey: key,
    currentKeyExists: key ? localStorage.getItem(key) !== null : false,
    liveEnableI18n: client ? liveSwitch(client) : null,
    cacheKeys: cacheKeys(),
    language: document.documentElement.lang || navigator.language,
    clientStatus: client ? client.loadingStatus : 'missing',
  });
})()
'@

function New-PageExpression {
    param([string]$Template, $Options = $null, [string]$Key = '')
    $text = $Template.Replace('__COMMON__', $PageHelpers)
    if ($null -ne $Options) { $text = $text.Replace('__OPTIONS__', (ConvertTo-Json -Compress -InputObject $Options)) }
    return $text.Replace('__KEY__', (ConvertTo-Json -Compress -InputObject $Key))
}

# ---------------------------------------------------------------------------------------------
# The seeding pass

function Confirm-CachePersisted {
    param($Install, [string]$LogonId, [int]$Port, [string]$Key)
    $endpoint = Resolve-PageEndpoint (Wait-PageTarget $Install $LogonId $Port $TimeoutSeconds) $Port
    try { [void](Invoke-PageExpression $endpoint 'location.reload(); true' 5) } catch { }
    Start-Sleep -Milliseconds 750
    $last = $null
    for ($attempt = 1; $attempt -le 10; $attempt++) {
        try {
            $endpoint = Resolve-PageEndpoint (Wait-PageTarget $Install $LogonId $Port 5) $Port
            $text = Invoke-PageExpression $endpoint (New-PageExpression $VerifyExpression -Key $Key) 10
            $result = (ConvertFrom-Json -InputObject ([string]@($text)[-1]))
            if ($result.ok -eq $true) { return }
            if ($result.PSObject.Properties.Name -contains 'cachedEnableI18n') { $last = $result.cachedEnableI18n }
        } catch { }
        Start-Sleep -Milliseconds 500
    }
    if ($null -eq $last) { throw (New-LocaleFailure 'Cache persistence verification failed after page reload.') }
    throw (New-LocaleFailure ('Cache persistence verification failed. Cached enable_i18n: ' + $last))
}

function Invoke-SeedingPass {
    param($Install, [string]$LogonId)
    $readiness = [Math]::Min(60000, $TimeoutSeconds * 1000)
    $write = New-PageExpression $WriteExpression -Options ([ordered]@{
            inspectOnly = $false; noBootstrap = $false; patchAllExisting = $true; readinessTimeoutMs = $readiness })
    $port = Get-FreeLoopbackPort
    $script:CacheDeadline = [DateTime]::UtcNow.AddSeconds($CacheDeadlineSeconds)
    $arguments = '--enable-aggressive-domstorage-flushing --remote-debugging-address=127.0.0.1 ' +
        '--remote-debugging-port=' + $port + ' --remote-allow-origins=http://127.0.0.1:' + $port
    $script:DebugProcessId = Invoke-CodexActivation -AppUserModelId $Install.AppUserModelId -Arguments $arguments

    $script:Phase = 'RENDERER_FAILED'
    $endpoint = Resolve-PageEndpoint (Wait-PageTarget $Install $LogonId $port $TimeoutSeconds) $port

    $script:Phase = 'CACHE_FAILED'
    $written = (ConvertFrom-Json -InputObject ([string](Invoke-PageExpression $endpoint $write $TimeoutSeconds)))
    if ($written.ok -ne $true) {
        $reason = if ($written.PSObject.Properties.Name -contains 'error' -and $written.error) { [string]$written.error } else { 'Current-cache operation failed.' }
        throw (New-LocaleFailure $reason)
    }
    Confirm-CachePersisted $Install $LogonId $port ([string]$written.currentCacheKey)
    $snapshot = New-PageExpression $SnapshotExpression -Options @{ readinessTimeoutMs = $readiness }
    for ($i = 0; $i -lt 2; $i++) {
        Start-Sleep -Seconds 3
        $endpoint = Resolve-PageEndpoint (Wait-PageTarget $Install $LogonId $port $TimeoutSeconds) $port
        if ([string]::IsNullOrWhiteSpace([string](Invoke-PageExpression $endpoint $snapshot $TimeoutSeconds))) {
            throw (New-LocaleFailure 'The restarted Codex page did not return a diagnostic snapshot.')
        }
    }

    $script:Phase = 'RESTART_FAILED'
    $script:CacheDeadline = $null
    Stop-CodexRuntime $Install $LogonId
    $script:DebugProcessId = $null
    Start-CodexNormally $Install $LogonId
}

# After a failure from the debug start on: Codex stopped if we started it, then started normally.
function Restore-Codex {
    param($Install, [string]$LogonId)
    $script:CacheDeadline = $null
    if ($null -ne $script:DebugProcessId) { Stop-CodexRuntime $Install $LogonId }
    if (@(Get-CodexMainProcesses $Install $LogonId).Count -eq 0) { Start-CodexNormally $Install $LogonId }
}

function Invoke-CodexI18nCurrentCache {
    $script:Phase = 'FOUND'
    $script:DebugProcessId = $null
    $script:CacheDeadline = $null
    try {
        $install = Find-CodexInstallation
        if ($CheckOnly) { return }
        $logon = Get-CurrentLogonId
        $script:Phase = 'START_FAILED'
        # The busy test belongs to START_FAILED too: when the process list itself fails, the
        # recovery still runs. A BUSY Codex is left as it is.
        try {
            if (@(Get-CodexMainProcesses $install $logon).Count -gt 0) {
                $script:Phase = 'BUSY'
                throw (New-LocaleFailure 'Codex is already open.')
            }
            Invoke-SeedingPass $install $logon
        } catch {
            $failure = $_.Exception
            $failed = $script:Phase
            if ($failed -ne 'BUSY') {
                try {
                    Restore-Codex $install $logon
                } catch {
                    $failed = 'RESTART_FAILED'
                }
            }
            $failure.Data['VeltranoLocaleStatus'] = $failed
            throw $failure
        }
    } catch {
        # Whatever failed, the failure names the phase it happened in.
        if (-not $_.Exception.Data.Contains('VeltranoLocaleStatus')) { $_.Exception.Data['VeltranoLocaleStatus'] = $script:Phase }
        throw
    }
}

# Dot-sourced (by the tests) the script only defines its functions.
if ($MyInvocation.InvocationName -ne '.') { Invoke-CodexI18nCurrentCache }
