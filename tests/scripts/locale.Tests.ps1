# The Codex language cache scripts. The core script is loaded for its functions, and only its
# Windows-only functions are replaced: the package query, the process list, the log-on id,
# activation and forced stop. "Codex" is then Debian's chromium showing a fake Codex page behind
# a proxy that lists it as app://-/index.html (tests/locale/fake-codex.mjs).

BeforeAll {
    $LocaleDir = [IO.Path]::GetFullPath((Join-Path $PSScriptRoot '../../src/locale'))
    $FakeCodex = [IO.Path]::GetFullPath((Join-Path $PSScriptRoot '../locale/fake-codex.mjs'))
    $Pwsh = [IO.Path]::GetFullPath((Join-Path $PSScriptRoot '../../.deps/pwsh/pwsh'))
    . (Join-Path $LocaleDir 'Enable-CodexI18nCurrentCache.ps1')
    # The core prefers port 9240; this run prefers one the system hands out, so that two runs of
    # the suites side by side do not meet on it.
    $probe = New-Object System.Net.Sockets.TcpListener([Net.IPAddress]::Loopback, 0)
    $probe.Start()
    $PreferredPort = ([Net.IPEndPoint]$probe.LocalEndpoint).Port
    $probe.Stop()

    $script:Work = Join-Path ([IO.Path]::GetTempPath()) ('locale-test-' + [guid]::NewGuid().ToString('N'))
    $script:PackageDir = Join-Path $script:Work 'package'
    [void][IO.Directory]::CreateDirectory($script:PackageDir)
    [IO.File]::WriteAllText((Join-Path $script:PackageDir 'AppxManifest.xml'),
        '<Package><Applications><Application Id="App" Executable="ChatGPT.exe"/></Applications></Package>')
    $script:Exe = Join-Path $script:PackageDir 'ChatGPT.exe'

    # The fake machine: the process list, what was activated and stopped, and the switches.
    function Reset-FakeMachine {
        param([string]$Scenario = 'empty')
        $script:Processes = New-Object System.Collections.Generic.List[object]
        $script:Activations = New-Object System.Collections.Generic.List[string]
        $script:Stopped = New-Object System.Collections.Generic.List[int]
        $script:Scenario = $Scenario
        $script:PackageMissing = $false
        $script:DebugActivationFails = $false
        $script:NormalActivationFails = $false
        $script:Unstoppable = $false
        $script:ProcessListFailures = 0
        $script:Profile = Join-Path $script:Work ('profile-' + [guid]::NewGuid().ToString('N'))
    }
    function Add-FakeProcess([int]$Id, [string]$CommandLine, [string]$Logon = '42', [string]$Path = $script:Exe) {
        $script:Processes.Add([pscustomobject]@{
                Id = $Id; Name = [IO.Path]::GetFileName($Path); Path = $Path; CommandLine = $CommandLine; LogonId = $Logon })
    }
    function Start-FakeCodex([int]$Port) {
        $log = Join-Path $script:Work ('codex-' + $Port + '-' + [guid]::NewGuid().ToString('N') + '.log')
        $p = Start-Process -FilePath 'node' -ArgumentList @($FakeCodex, $Port, $script:Profile, $script:Scenario) `
            -RedirectStandardOutput $log -PassThru
        $clock = [Diagnostics.Stopwatch]::StartNew()
        while ($clock.ElapsedMilliseconds -lt 20000) {
            if ((Test-Path $log) -and (Get-Content -Raw $log) -match 'ready') { return $p }
            Start-Sleep -Milliseconds 100
        }
        throw 'the fake Codex did not start'
    }

    # The replaced Windows functions.
    function Get-CodexPackage {
        if ($script:PackageMissing) { return $null }
        [pscustomobject]@{ InstallLocation = $script:PackageDir; PackageFamilyName = 'OpenAI.Codex_test'; Version = '1.0.0' }
    }
    function Get-CurrentLogonId { '42' }
    function Get-CodexProcessList {
        if ($script:ProcessListFailures -gt 0) {
            $script:ProcessListFailures--
            throw 'The process list could not be read.'
        }
        $script:Processes.ToArray()
    }
    function Invoke-CodexActivation {
        param([string]$AppUserModelId, [string]$Arguments)
        $script:Activations.Add($Arguments)
        if ($Arguments -match '--remote-debugging-port=(\d+)') {
            if ($script:DebugActivationFails) { throw 'ApplicationActivationManager failed with HRESULT 0x80070002.' }
            $p = Start-FakeCodex ([int]$Matches[1])
            Add-FakeProcess $p.Id ('"' + $script:Exe + '" ' + $Arguments)
            return $p.Id + 100000  # the window went to another process: the script adopts the one with the port
        }
        if ($script:NormalActivationFails) { throw 'ApplicationActivationManager failed with HRESULT 0x80070005.' }
        $id = 200000 + $script:Activations.Count
        Add-FakeProcess $id ('"' + $script:Exe + '"')
        return $id
    }
    function Stop-CodexProcessById {
        param([int]$Id)
        $script:Stopped.Add($Id)
        if ($script:Unstoppable) { return }
        if ($Id -lt 100000) { & kill -TERM $Id 2>$null }
        $script:Processes.RemoveAll([Predicate[object]] { param($p) $p.Id -eq $Id }) | Out-Null
    }

    # Runs the core's main flow; returns the phase of its failure, or 'OK'.
    function Invoke-Core {
        param([switch]$Check, [int]$Timeout = 20)
        $script:TimeoutSeconds = $Timeout
        $script:CheckOnly = [bool]$Check
        $TimeoutSeconds = $Timeout
        $CheckOnly = [bool]$Check
        try {
            Invoke-CodexI18nCurrentCache
            return 'OK'
        } catch {
            $script:LastFailure = $_.Exception.Message
            return [string]$_.Exception.Data['VeltranoLocaleStatus']
        }
    }
    function Stop-FakeCodexes {
        foreach ($p in $script:Processes.ToArray()) { if ($p.Id -lt 100000) { & kill -TERM $p.Id 2>$null } }
    }
}

AfterAll {
    Stop-FakeCodexes
    Remove-Item -Recurse -Force -LiteralPath $script:Work -ErrorAction SilentlyContinue
}

Describe 'finding Codex' {
    BeforeEach { Reset-FakeMachine }

    It 'the check pass finds the package and starts nothing' {
        Invoke-Core -Check | Should -Be 'OK'
        $script:Activations.Count | Should -Be 0
    }

    It 'a missing package or application entry fails in phase FOUND' {
        $script:PackageMissing = $true
        Invoke-Core -Check | Should -Be 'FOUND'
        $script:LastFailure | Should -Be 'The OpenAI.Codex MSIX package is not installed for the current user.'
        $script:PackageMissing = $false
        $other = Join-Path $script:Work 'other-package'
        [void][IO.Directory]::CreateDirectory($other)
        [IO.File]::WriteAllText((Join-Path $other 'AppxManifest.xml'), '<Package><Applications><Application Id="Helper" Executable="x.exe"/></Applications></Package>')
        $saved = $script:PackageDir
        $script:PackageDir = $other
        try { Invoke-Core -Check | Should -Be 'FOUND' } finally { $script:PackageDir = $saved }
        $script:LastFailure | Should -Be 'The Codex desktop application entry could not be found.'
    }

    It 'an open Codex of this log-on is BUSY and nothing is started or stopped; another log-on does not count' {
        Add-FakeProcess 7 ('"' + $script:Exe + '"')
        Add-FakeProcess 8 ('"' + $script:Exe + '" --type=renderer')
        Invoke-Core | Should -Be 'BUSY'
        $script:Activations.Count | Should -Be 0
        $script:Stopped.Count | Should -Be 0
        $main = @(Get-CodexMainProcesses (Find-CodexInstallation) '43')
        $main.Count | Should -Be 0
    }

    It 'a process list that fails in the busy test is START_FAILED, and Codex is started normally' {
        $script:ProcessListFailures = 1
        Invoke-Core | Should -Be 'START_FAILED'
        $script:LastFailure | Should -Be 'The process list could not be read.'
        $script:Activations.Count | Should -Be 1
        $script:Activations[-1] | Should -Be ''
    }

    It 'a taken preferred port gives another free loopback port' {
        $listener = New-Object System.Net.Sockets.TcpListener([Net.IPAddress]::Loopback, $PreferredPort)
        $listener.Start()
        try {
            $port = Get-FreeLoopbackPort
            $port | Should -Not -Be $PreferredPort
            $port | Should -BeGreaterThan 0
        } finally { $listener.Stop() }
    }
}

Describe 'seeding against a running page' {
    BeforeEach { Reset-FakeMachine }
    AfterEach { Stop-FakeCodexes }

    It 'writes the cache, verifies it after a reload, and starts Codex normally' {
        Invoke-Core | Should -Be 'OK' -Because $script:LastFailure
        $script:Activations.Count | Should -Be 2
        $script:Activations[0] | Should -Match '^--enable-aggressive-domstorage-flushing --remote-debugging-address=127\.0\.0\.1 --remote-debugging-port=(\d+) --remote-allow-origins=http://127\.0\.0\.1:\1$'
        $script:Activations[1] | Should -Be ''
        @($script:Processes | Where-Object { $_.CommandLine -match 'remote-debugging' }).Count | Should -Be 0
        @($script:Processes | Where-Object { $_.Id -ge 200000 }).Count | Should -Be 1
    }

    It 'finds the page among <name>' -ForEach @(
        @{ name = 'a service worker'; extra = 'service_worker' }
        @{ name = 'a service worker and a second window'; extra = 'service_worker,page' }
    ) {
        $env:FAKE_CODEX_EXTRA_TARGETS = $extra
        try {
            Invoke-Core | Should -Be 'OK' -Because $script:LastFailure
        } finally {
            Remove-Item Env:FAKE_CODEX_EXTRA_TARGETS
        }
    }

    It 'a page that never gets ready fails in CACHE_FAILED after Codex was restarted normally' {
        $script:Scenario = 'never-ready'
        Invoke-Core -Timeout 6 | Should -Be 'CACHE_FAILED'
        # The page's own readiness limit and the evaluation's are the same here: either ends it.
        $script:LastFailure | Should -Match 'Statsig Client did not reach Ready before the timeout\.|canceled'
        $script:Activations[-1] | Should -Be ''
        @($script:Processes | Where-Object { $_.CommandLine -match 'remote-debugging' }).Count | Should -Be 0
    }

    It 'a failing debug activation is START_FAILED and Codex is started normally' {
        $script:DebugActivationFails = $true
        Invoke-Core | Should -Be 'START_FAILED'
        $script:LastFailure | Should -Be 'ApplicationActivationManager failed with HRESULT 0x80070002.'
        $script:Activations[-1] | Should -Be ''
    }

    It 'a recovery that cannot start Codex makes it RESTART_FAILED' {
        $script:Scenario = 'never-ready'
        $script:NormalActivationFails = $true
        Invoke-Core -Timeout 6 | Should -Be 'RESTART_FAILED'
        $script:LastFailure | Should -Match 'Statsig Client did not reach Ready before the timeout\.|canceled'
    }
}

Describe 'a Codex that will not stop' {
    BeforeEach { Reset-FakeMachine }
    AfterEach { $script:Unstoppable = $false; Stop-FakeCodexes }

    It 'is RESTART_FAILED after the cache was written, and Codex is not started a second time' {
        $script:Unstoppable = $true
        Invoke-Core | Should -Be 'RESTART_FAILED'
        $script:LastFailure | Should -Be 'Codex processes did not stop before restart.'
        $script:Stopped.Count | Should -BeGreaterThan 0
        @($script:Activations | Where-Object { $_ -eq '' }).Count | Should -Be 0
    }
}

Describe 'the entry script' {
    BeforeAll {
        # The entry script beside a stand-in core that fails in a given phase, or succeeds.
        function Invoke-Entry([string]$Phase, [string[]]$Arguments) {
            $dir = Join-Path $script:Work ('entry-' + [guid]::NewGuid().ToString('N'))
            [void][IO.Directory]::CreateDirectory($dir)
            Copy-Item (Join-Path $LocaleDir 'Enable-CodexI18nCache.ps1') $dir
            $core = if ($Phase) {
                "param([int]`$TimeoutSeconds, [switch]`$CheckOnly)`nWrite-Output 'noise'`n`$e = New-Object Exception('core failed')`n`$e.Data['VeltranoLocaleStatus'] = '$Phase'`nthrow `$e"
            } else { "param([int]`$TimeoutSeconds, [switch]`$CheckOnly)`nWrite-Output 'noise'; Write-Warning 'careful'" }
            [IO.File]::WriteAllText((Join-Path $dir 'Enable-CodexI18nCurrentCache.ps1'), $core)
            $out = & $Pwsh -NoProfile -NonInteractive -Command ("& '" + (Join-Path $dir 'Enable-CodexI18nCache.ps1') + "' " + ($Arguments -join ' ')) 2>$null
            return [pscustomobject]@{ Out = @($out); Code = $LASTEXITCODE }
        }
    }

    It 'prints <marker> for <phase> <arguments>' -ForEach @(
        @{ phase = ''; arguments = @('-CheckOnly'); marker = 'VELTRANO_LOCALE_FOUND'; code = 0 }
        @{ phase = ''; arguments = @('-BootstrapMissing'); marker = 'VELTRANO_LOCALE_READY'; code = 0 }
        @{ phase = 'CACHE_FAILED'; arguments = @('-BootstrapMissing'); marker = 'VELTRANO_LOCALE_CACHE_FAILED'; code = 1 }
        @{ phase = 'BUSY'; arguments = @('-BootstrapMissing'); marker = 'VELTRANO_LOCALE_BUSY'; code = 1 }
        @{ phase = 'FOUND'; arguments = @('-CheckOnly'); marker = $null; code = 1 }
        @{ phase = ''; arguments = @(); marker = $null; code = 1 }
    ) {
        $r = Invoke-Entry $phase $arguments
        if ($marker) { $r.Out | Should -Be @($marker) } else { $r.Out | Should -BeNullOrEmpty }
        $r.Code | Should -Be $code
    }
}
